"""A desktop of one's own for the tests: a private X server, a notification area (trayer) and a
window manager (openbox) on it, and the few X calls xdotool cannot make."""

import ctypes
import os
import subprocess
import time

from processes import spawn, stop_process

TRAY_HEIGHT = 32


class HarnessError(AssertionError):
    pass


def wait_until(predicate, timeout=30.0, message="condition", interval=0.1):
    """Returns predicate()'s first true value, polling until timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:g} s waiting for {message}")
        time.sleep(interval)


class XServer:
    """A private Xvfb on a display number the server picks itself (-displayfd): it takes the
    first free one as it binds its socket, so two servers starting at once never meet on one."""

    def __init__(self, screen="1920x1080"):
        # -noreset: by default the server resets when its last client leaves (one program between
        # two), and a program connecting meanwhile is turned away.
        read_end, write_end = os.pipe()
        try:
            self.process = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24",
                                  "-nolisten", "tcp", "-noreset"],
                                 pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        try:
            number = self._read_number(read_end)
        finally:
            os.close(read_end)
        if number is None:
            self.stop()
            raise HarnessError("Xvfb did not start")
        self.display = f":{number}"

    @staticmethod
    def _read_number(read_end):
        """The display number the server writes once it accepts connections, however long a
        loaded machine makes it take; None if it ended before."""
        text = b""
        while not text.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                return None
            text += chunk
        return int(text)

    def stop(self):
        stop_process(self.process)

class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


class _Xlib:
    """Just enough of libX11 for what xdotool cannot do."""

    def __init__(self, display):
        self.lib = lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.c_void_p
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.connection = lib.XOpenDisplay(display.encode())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.connection:
            self.lib.XCloseDisplay(self.connection)

    def atom(self, name):
        return self.lib.XInternAtom(self.connection, name.encode(), 0)

    def selection_owned(self, selection):
        return bool(self.connection) and self.lib.XGetSelectionOwner(self.connection, self.atom(selection)) != 0

    def pixels(self, rect, step=1):
        """The colours (0xRRGGBB, a 24-bit TrueColor screen as Xvfb's) of the screen's pixels in
        this rectangle (x, y, width, height), every step-th pixel each way, row by row."""
        x, y, width, height = rect
        image = self.lib.XGetImage(self.connection, self.lib.XDefaultRootWindow(self.connection), x, y, width,
                                   height, 0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image:
            raise HarnessError(f"no image of the screen at {rect}")
        try:
            return [self.lib.XGetPixel(image, column, row) & 0xFFFFFF
                    for row in range(0, height, step) for column in range(0, width, step)]
        finally:
            self.lib.XDestroyImage(image)

    def ask_to_close(self, window_id):
        """What a window manager's close button does: a WM_DELETE_WINDOW message to the window."""
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.connection, window_id, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.connection)


def selection_owned(display, selection):
    """Whether some client owns this X selection (e.g. "_NET_SYSTEM_TRAY_S0": a tray is there)."""
    with _Xlib(display) as xlib:
        return xlib.selection_owned(selection)


# A session bus address that can never be reached (a path below a file).
NO_SESSION_BUS = "unix:path=/dev/null/no-session-bus"


def display_env(display, extra=None):
    """The environment for a program on this display, and for its notification area the X one
    (XEmbed), not a D-Bus tray or a Wayland display of the desktop the tests run in. It has no
    session bus: neither that desktop's nor one the D-Bus library would find or start by itself
    ($XDG_RUNTIME_DIR/bus, autolaunch), which would offer whatever notification daemon or tray
    watcher the machine has. A test that wants a bus passes its own in extra."""
    env = dict(os.environ)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "DBUS_SESSION_BUS_ADDRESS": NO_SESSION_BUS})
    env.update(extra or {})
    return env


def _start_owner(command, display, selection, name):
    """Starts an X client that takes a selection for its role, and returns it once it has."""
    process = spawn(command, env=display_env(display), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)

    def owned():
        if process.poll() is not None:
            raise HarnessError(f"{name} ended with exit code {process.returncode}")
        return selection_owned(display, selection)

    try:
        wait_until(owned, 20, f"{name} to take {selection}")
    except BaseException:
        stop_process(process)
        raise
    return process


def start_window_manager(display):
    """openbox on the display, once it manages it; the caller ends it with stop_process()."""
    return _start_owner(["openbox", "--sm-disable"], display, "WM_S0", "openbox")


def start_tray(display):
    """trayer along the top of the display, once it is the notification area; the caller ends it
    with stop_process()."""
    return _start_owner(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                         "--height", str(TRAY_HEIGHT), "--SetDockType", "true", "--expand", "true"],
                        display, "_NET_SYSTEM_TRAY_S0", "trayer")
