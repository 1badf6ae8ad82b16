#!/usr/bin/env python3
"""A private X display with a real notification area, for the tests that need a tray host.

Each host has its own Xvfb (the server picks a free display number itself, so tests running
in parallel never share one) and, unless asked not to, Debian's `trayer` as the tray, started
and ready before anything is run in it. Optionally a window manager too, for what only a
window manager does (minimising a window).

As a command:  trayhost.py [--no-tray] [--window-manager] -- PROGRAM [ARGS...]
runs PROGRAM on that display and exits with its exit code.
"""

import argparse
import ctypes
import os
import random
import shutil
import signal
import subprocess
import sys
import time


class TrayHostError(RuntimeError):
    pass


def _wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise TrayHostError(f"{what} did not happen within {timeout} s")


class _Xlib:
    """Just enough of libX11 to ask who owns a selection."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def selection_owned(self, display, selection):
        connection = self.lib.XOpenDisplay(display.encode())
        if not connection:
            return False
        try:
            atom = self.lib.XInternAtom(connection, selection.encode(), 0)
            return self.lib.XGetSelectionOwner(connection, atom) != 0
        finally:
            self.lib.XCloseDisplay(connection)


def _wait_for_selection(xlib, display, selection, process, name):
    """Until the process owns the selection, which is when it has taken over its role."""
    def owned():
        if process.poll() is not None:
            raise TrayHostError(f"{name} ended with exit code {process.returncode}")
        return xlib.selection_owned(display, selection)

    _wait_until(owned, 10, f"{name} taking {selection}")


def start_trayer(display, env=None):
    """Starts trayer along the top right of the display and returns it once it is the tray.
    The caller ends it (it runs in a process group of its own)."""
    env = dict(env or os.environ, DISPLAY=display)
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "32", "--SetDockType", "true", "--expand", "true"],
                              env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        _wait_for_selection(_Xlib(), display, "_NET_SYSTEM_TRAY_S0", trayer, "trayer")
    except BaseException:
        trayer.kill()
        trayer.wait()
        raise
    return trayer


class TrayHost:
    """Context manager: `with TrayHost() as host:` then run programs with `env=host.env`."""

    def __init__(self, tray=True, window_manager=False, screen="1280x800x24"):
        self.tray = tray
        self.window_manager = window_manager
        self.screen = screen
        self.display = None
        self._processes = []

    @property
    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        # The tray must be the X one (XEmbed), not a D-Bus tray of the desktop the tests run in.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, args, **kwargs):
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self._processes.append(process)
        return process

    def _start(self):
        # A server or a tray that fails to come up now and then (a display number taken at
        # the same moment by someone else) is no reason to fail a test: start afresh.
        for attempt in range(3):
            try:
                self._start_once()
                return
            except TrayHostError:
                self.close()
                if attempt == 2:
                    raise

    def _start_xvfb(self):
        # Numbers well away from the ones desktops and CI scripts take (0, 1, 57, 90-140, ...).
        for _ in range(20):
            number = random.randrange(200, 600)
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            read_end, write_end = os.pipe()
            try:
                # -displayfd: the server tells when it accepts connections. -noreset: a server
                # left by its last client (a probe, a program between two) would turn the next
                # one away while it resets.
                server = self._spawn(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                                      self.screen, "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
            finally:
                os.close(write_end)
            with os.fdopen(read_end) as ready:
                if ready.readline().strip() == str(number):
                    return f":{number}"
            server.wait()
            self._processes.remove(server)
        raise TrayHostError("no free display for Xvfb")

    def _start_once(self):
        self.display = self._start_xvfb()
        xlib = _Xlib()
        if self.window_manager:
            openbox = self._spawn(["openbox", "--sm-disable"], env=self.env)
            _wait_for_selection(xlib, self.display, "WM_S0", openbox, "openbox")
        if self.tray:
            self._processes.append(start_trayer(self.display, self.env))

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes = []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-tray", action="store_true", help="a display without a notification area")
    parser.add_argument("--window-manager", action="store_true", help="also run openbox")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no program to run")
    for tool in ["Xvfb"] + ([] if options.no_tray else ["trayer"]) + (["openbox"] if options.window_manager else []):
        if shutil.which(tool) is None:
            parser.error(f"{tool} is not installed (tools/setup.sh installs it)")
    with TrayHost(tray=not options.no_tray, window_manager=options.window_manager) as host:
        return subprocess.call(command, env=host.env)


if __name__ == "__main__":
    sys.exit(main())
