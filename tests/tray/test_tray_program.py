#!/usr/bin/env python3
"""The real program with a real notification area: Xvfb, openbox and trayer on a display of the
test's own (trayhost.py), the demo dashboard for its pages, xdotool for the user's hands.

Needs ZENTROVA (the program), DEMO_DASHBOARD (tools/demo-dashboard/dashboard.py) and
FAKECONVERTER (the stand-in for Ghostscript) in the environment; ctest sets them. One case puts a
print job into the machine-wide spool folder, so these tests do not run beside others that do.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trayhost import TrayHost  # noqa: E402

PROGRAM = os.environ.get("ZENTROVA", "")
DEMO_DASHBOARD = os.environ.get("DEMO_DASHBOARD", "")
FAKECONVERTER = os.environ.get("FAKECONVERTER", "")
SPOOL_FOLDER = "/var/spool/zentrova2"


def wait_for(condition, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.1)


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read().splitlines()
    except FileNotFoundError:
        return []


class Dashboard:
    """The demo dashboard on a free loopback port, for the program's login page."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, DEMO_DASHBOARD, "--control-stdin"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        listening = json.loads(self.process.stdout.readline())
        self.host, self.port = listening["host"], listening["port"]

    def chromium_flags(self):
        return f'--host-resolver-rules="MAP {self.host} 127.0.0.1:{self.port}" --ignore-certificate-errors'

    def close(self):
        self.process.stdin.close()
        self.process.stdout.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Desktop:
    """What a user sees and does on the host's display, through xdotool and xwininfo."""

    def __init__(self, host):
        self.env = host.env

    def run(self, *args, check=True):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr}")
        return result.stdout

    def windows(self, *search):
        result = subprocess.run(["xdotool", "search", *search], env=self.env, capture_output=True,
                                text=True, timeout=30)
        return [int(line) for line in result.stdout.split()]

    def geometry(self, window):
        """(x, y, width, height, viewable) of a window on the screen, or None when it is gone."""
        result = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0:
            return None
        values = dict(re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", result.stdout))
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]), "IsViewable" in result.stdout)

    def program_windows(self):
        """The program's windows that are on the screen, with their geometry."""
        found = []
        for window in self.windows("--class", "^zentrova$"):
            geometry = self.geometry(window)
            if geometry and geometry[4]:
                found.append((window, geometry[:4]))
        return found

    def main_window(self):
        """The program's window on the screen, or None."""
        for window, (x, y, width, height) in self.program_windows():
            if width >= 400 and "Zentrova" in self.run("xprop", "-id", str(window), "WM_NAME", check=False):
                return window
        return None

    def tray_icon_geometry(self):
        """(x, y, width, height) of the program's icon inside trayer's panel, or None."""
        panels = [self.geometry(window) for window in self.windows("--onlyvisible", "--class", "^trayer$")]
        panels = [panel for panel in panels if panel and panel[4] and panel[3] == 32]
        for window, (x, y, width, height) in self.program_windows():
            for px, py, pwidth, pheight, _ in panels:
                if px <= x and x + width <= px + pwidth and py <= y and y + height <= py + pheight:
                    return x, y, width, height
        return None

    def tray_icon_centre(self):
        x, y, width, height = wait_for(self.tray_icon_geometry, what="the icon in the tray")
        return x + width // 2, y + height // 2

    def click(self, point, button=1, repeat=1):
        self.run("xdotool", "mousemove", str(point[0]), str(point[1]))
        self.run("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button))

    def state(self, window):
        return self.run("xprop", "-id", str(window), "_NET_WM_STATE", "WM_STATE", check=False)

    def is_minimised(self, window):
        state = self.state(window)
        return "_NET_WM_STATE_HIDDEN" in state or "Iconic" in state

    def active_window(self):
        output = self.run("xdotool", "getactivewindow", check=False).strip()
        return int(output) if output else None

    def is_up(self, window):
        """Mapped, not minimised, and the active window."""
        return (window in self.windows("--onlyvisible", "--name", "^Zentrova$")
                and not self.is_minimised(window) and self.active_window() == window)

    def minimise(self, window):
        self.run("xdotool", "windowminimize", "--sync", str(window))
        wait_for(lambda: self.is_minimised(window), what="the window minimised")

    def popup(self):
        """(x, y, width, height) of the program's menu or tooltip on the screen, or None: a
        window of its own that no window manager frames, outside the tray."""
        icon = self.tray_icon_geometry()
        for window, geometry in self.program_windows():
            info = self.run("xwininfo", "-id", str(window), check=False)
            if "Override Redirect State: yes" in info and geometry != icon:
                return geometry
        return None


class Program:
    """One run of the program, with its own per-user data folder."""

    def __init__(self, env, appdata, output, *args):
        self.appdata = appdata
        self.log_path = os.path.join(appdata, "Zentrova2", "app.log")
        # The browser is talkative; its output is kept beside the test's files, not shown.
        with open(output, "ab") as sink:
            self.process = subprocess.Popen([PROGRAM, *args], env=dict(env, APPDATA=appdata),
                                            stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8") as file:
                return [line.split("] ", 1)[1] for line in file.read().splitlines() if "] " in line]
        except FileNotFoundError:
            return []

    def wait_logged(self, message, count=1, timeout=30.0):
        wait_for(lambda: self.log().count(message) >= count, timeout, f"{message!r} in the log")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class TrayProgramTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(PROGRAM) or not os.path.exists(DEMO_DASHBOARD):
            self.fail("ZENTROVA and DEMO_DASHBOARD must name the program and the demo dashboard")
        self.folder = tempfile.mkdtemp(prefix="zentrova-tray-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.dashboard = Dashboard()
        self.addCleanup(self.dashboard.close)
        self.programs = []

    def start_host(self, **options):
        host = TrayHost(**options).__enter__()
        self.addCleanup(host.close)
        self.desktop = Desktop(host)
        self.env = dict(host.env, QTWEBENGINE_DISABLE_SANDBOX="1",
                        QTWEBENGINE_CHROMIUM_FLAGS=self.dashboard.chromium_flags(),
                        TMPDIR=os.path.join(self.folder, "tmp"))
        os.makedirs(self.env["TMPDIR"], exist_ok=True)
        return host

    def start(self, *args, appdata=None):
        output = os.path.join(self.folder, f"program-{len(self.programs)}.out")
        program = Program(self.env, appdata or os.path.join(self.folder, "appdata"), output, *args)
        self.programs.append(program)
        self.addCleanup(program.stop)
        return program

    def exit_through_the_menu(self, program):
        icon = self.desktop.tray_icon_centre()
        self.desktop.click(icon, button=3)
        x, y, width, height = wait_for(self.desktop.popup, what="the tray menu")
        self.desktop.click((x + width // 2, y + height - 12))
        self.assertEqual(program.process.wait(10), 0)

    def test_tray_brings_the_window_up_and_exit_ends_the_program(self):
        self.start_host(window_manager=True)
        program = self.start("--hidden")
        program.wait_logged("Tray ready")
        icon = self.desktop.tray_icon_centre()
        self.assertIsNone(self.desktop.main_window(), "a hidden start shows no window")
        copy = os.path.join(self.env["TMPDIR"], "zentrova_tray.ico")
        self.assertTrue(os.path.isfile(copy) and os.path.getsize(copy) > 0)

        # Resting on the icon shows its tooltip.
        self.desktop.run("xdotool", "mousemove", str(icon[0]), str(icon[1]))
        wait_for(self.desktop.popup, what="the icon's tooltip")
        self.desktop.run("xdotool", "mousemove", "600", "600")

        # A click brings the window up.
        self.desktop.click(icon)
        window = wait_for(self.desktop.main_window, what="the window shown by a click")
        wait_for(lambda: self.desktop.is_up(window), what="the window up after a click")

        # So does a double click, on a minimised window too.
        self.desktop.minimise(window)
        time.sleep(0.6)
        self.desktop.click(icon, repeat=2)
        wait_for(lambda: self.desktop.is_up(window), what="the window up after a double click")

        # A right click opens the menu; its first item, "Open Zentrova", restores the window.
        self.desktop.minimise(window)
        time.sleep(0.6)
        self.desktop.click(icon, button=3)
        x, y, width, height = wait_for(self.desktop.popup, what="the tray menu")
        self.assertFalse(self.desktop.is_up(window), "a right click alone leaves the window down")
        self.desktop.click((x + width // 2, y + 12))
        wait_for(lambda: self.desktop.is_up(window), what="the window up after Open Zentrova")
        wait_for(lambda: not self.desktop.popup(), what="the menu closed")

        # Its last item, "Exit", ends the program at once with code 0 and lets go of the lock.
        self.exit_through_the_menu(program)
        self.assertEqual(program.log()[-1], "Quitting")
        self.assertFalse(os.path.exists(os.path.join(program.appdata, "Zentrova2", ".instance.lock")))
        wait_for(lambda: self.desktop.tray_icon_geometry() is None, what="the icon gone from the tray")

        # The next start takes the lock and runs, rather than leaving a wake signal and ending.
        again = self.start("--hidden")
        again.wait_logged("Tray ready", count=2)
        self.assertIsNone(again.process.poll())
        self.assertFalse(os.path.exists(os.path.join(program.appdata, "Zentrova2", ".wake")))
        self.assertEqual(again.log().count("App starting (hidden/auto-start)"), 2)

    def test_without_a_tray_the_window_comes_up_even_in_a_hidden_start(self):
        self.start_host(tray=False)
        program = self.start("--hidden")
        program.wait_logged("Tray setup failed: No system tray available")
        wait_for(self.desktop.main_window, what="the window shown instead of the tray")
        self.assertNotIn("Tray ready", program.log())
        self.assertIsNone(program.process.poll())

    def test_unwritable_temporary_folder_does_not_stop_the_tray(self):
        self.start_host()
        # A folder where the icon's copy should go: not even root can write that file.
        os.makedirs(os.path.join(self.env["TMPDIR"], "zentrova_tray.ico"))
        program = self.start("--hidden")
        program.wait_logged("Tray ready")
        self.desktop.tray_icon_centre()
        self.assertFalse([line for line in program.log() if line.startswith("Tray setup failed")])
        self.assertIsNone(self.desktop.main_window())

    def test_exit_while_a_conversion_runs_leaves_the_job_for_the_next_start(self):
        self.assertTrue(os.path.exists(FAKECONVERTER), "FAKECONVERTER must name the stand-in converter")
        self.start_host()
        # The stand-in answers to the PostScript converter's name on the search path.
        bin_folder = os.path.join(self.folder, "bin")
        os.makedirs(bin_folder)
        os.symlink(FAKECONVERTER, os.path.join(bin_folder, "gs"))
        record = os.path.join(self.folder, "converter-runs.jsonl")
        self.env.update(PATH=bin_folder + os.pathsep + self.env["PATH"], FAKECONVERTER_RECORD=record,
                        FAKECONVERTER_PDF_BYTES="2000", FAKECONVERTER_DELAY_MS="hang")

        if not os.path.isdir(SPOOL_FOLDER):
            os.makedirs(SPOOL_FOLDER)
            self.addCleanup(shutil.rmtree, SPOOL_FOLDER, True)
        job = os.path.join(SPOOL_FOLDER, f"tray-exit-{os.getpid()}.ps")
        with open(job, "w") as file:
            file.write("%!PS\nshowpage\n")
        for leftover in (job, job + ".pdf"):
            self.addCleanup(lambda path=leftover: os.path.exists(path) and os.remove(path))

        # The first scan is still waiting for the converter when Exit is chosen.
        program = self.start("--hidden")
        program.wait_logged(f"Found spool file: {job}")
        runs = wait_for(lambda: read_lines(record), what="the converter started")
        converter = json.loads(runs[0])["pid"]
        self.assertTrue(os.path.exists(f"/proc/{converter}"))
        self.exit_through_the_menu(program)

        self.assertEqual(program.log()[-1], "Quitting")
        wait_for(lambda: not self.is_running(converter), timeout=10, what="the converter ended with the program")
        self.assertTrue(os.path.exists(job), "the job stays for the next start")
        self.assertNotIn(f"Deleted source: {job}", program.log())

        # The next start takes the job up and finishes it.
        self.env["FAKECONVERTER_DELAY_MS"] = "0"
        again = self.start("--hidden")
        again.wait_logged(f"Deleted source: {job}", timeout=60)
        self.assertFalse(os.path.exists(job))
        self.assertEqual(again.log().count(f"Found spool file: {job}"), 2)
        self.assertIn(f"PDF ready: {job}.pdf", again.log())

    @staticmethod
    def is_running(pid):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
        except FileNotFoundError:
            return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
