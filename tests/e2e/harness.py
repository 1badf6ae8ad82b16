"""A small harness for end-to-end tests of the real `zentrova` binary.

Importing the harness re-runs the importing script in a mount namespace of its own with an
empty file system over the spool folder's top (tools/private-spool.sh, privatespool.py), so it
never sees nor touches the machine's real print jobs and tests run side by side; where that
cannot be (not root), the script says so and exits with 77 (skipped), never running on the real
folder. Inside, SPOOL is the program's spool folder, empty at the start.

A Session gives each test its own X server (Xvfb on a display number it picks itself) with a notification area (trayer; Session(tray=False) for none, where the program
shows its window even in a hidden start), optionally a window manager (openbox, for what only a
window manager does: minimising, the active window), its own APPDATA folder, and the demo
dashboard (tools/demo-dashboard/dashboard.py) on a free port. It starts the program with the
environment the program needs here:

    QTWEBENGINE_DISABLE_SANDBOX=1     (QtWebEngine's sandbox refuses to run as root)
    QTWEBENGINE_CHROMIUM_FLAGS='--host-resolver-rules="MAP <dashboard host> 127.0.0.1:<port>"
                                --ignore-certificate-errors'

and stops everything it started when the `with` block ends: each process with everything it
started in turn, also when the process itself has ended already (processes.py), each step of
the clean-up even when one before it failed.

    import unittest
    from harness import Session

    class TestSomething(unittest.TestCase):
        def test_it(self):
            with Session() as session:
                session.dashboard.control({"delays": {"/login/app.php": 2}})
                app = session.start_app()                 # or start_app("--hidden")
                app.wait_for_log("App starting (user launch)")
                window = session.wait_for_window()        # visible, titled "Zentrova"
                self.assertEqual((window.width, window.height), (1200, 720))
                session.dashboard.wait_for_request("/login/app.php")

    if __name__ == "__main__":
        unittest.main()

Register a test script in tests/e2e/CMakeLists.txt with zentrova_add_e2e_test(); ctest passes
the binary's path in ZENTROVA_BINARY. Run one by hand from the build folder:

    ZENTROVA_BINARY=build/src/zentrova python3 tests/e2e/test_startup.py -v

Pieces, each usable alone:
  Session(screen="1920x1080", app_data=None, dashboard_args=(), tray=True, window_manager=False)
      .app_data, .data_folder, .log_path, .display, .dashboard, .env()
      .start_app(*args, env=None, user=None) -> App       .windows() -> [Window]    .window_ids() -> [id]
      .wait_for_window(title="Zentrova", timeout=30) -> Window   .close_window(id)
      .screen_size() -> (width, height)         .run(command..., check=False) with DISPLAY set
    and the user's hands and eyes on the desktop:
      .click(x, y, button=1, repeat=1)          .move_pointer(x, y)
      .program_windows() -> [Window]: every window of the program on the screen, menus and
          tooltips and the tray icon too (their .title is None)
      .tray_icon() -> Window or None            .popup() -> Window or None (menu or tooltip)
      .minimise(id)   .is_minimised(id)   .active_window() -> id   (need window_manager=True)
  Dashboard: .port, .host, .spki, .events(kind), .requests(path=None), .uploads(), .control(dict),
      .wait_for_request(path, timeout=30) -> the request's record, .chromium_flags(only_own_certificate)
  App: .process, .log() -> [messages], .wait_for_log(message, timeout=30, count=1),
      .wait(timeout), .stop()
  Window: .id, .title, .x, .y, .width, .height, .viewable, .rect, .centre
  SpoolTestCase: a unittest.TestCase whose .drop(name, content, age=0) writes a print job into
      the user's spool folder SPOOL, this run's own (removed again after the test, with its PDF), and
      whose .fake_ghostscript(controls="") gives a search-path folder whose "gs" is the fake
      converter (tests/support/fakeconverter.cpp) and its control file.
  XServer(screen).display, start_tray(display), start_window_manager(display), display_env(display)
      (desktop.py): a display of one's own without the rest (tests/tray/trayhost.py).
  spawn(command, **popen_options) -> Popen in a session of its own; stop_process(process) ends
      it with all it started (processes.py).
  wait_until(predicate, timeout, message): polls until predicate() is true, else fails.
"""

import json
import os
import pwd
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from desktop import (TRAY_HEIGHT, HarnessError, XServer, _Xlib, display_env, selection_owned,  # noqa: F401
                     start_tray, start_window_manager, wait_until)
from privatespool import ROOT, SPOOL_TOP, run_in_private_spool
from processes import become_subreaper, reap_orphans, spawn, stop_process  # noqa: F401

# Whatever imports the harness runs the real program: it runs in a spool folder of its own.
run_in_private_spool()
become_subreaper()

DASHBOARD_SCRIPT = os.environ.get("ZENTROVA_DEMO_DASHBOARD",
                                  os.path.join(ROOT, "tools", "demo-dashboard", "dashboard.py"))
DEFAULT_HOST = "dashboard.zentrova.example"
# The program's spool folder: the running user's own, inside the private file system over SPOOL_TOP.
SPOOL = os.path.join(SPOOL_TOP, str(os.getuid()))


class Dashboard:
    """The demo dashboard on a free port; its event lines are collected as they come."""

    def __init__(self, host=DEFAULT_HOST, args=()):
        self.host = host
        self.process = spawn([sys.executable, DASHBOARD_SCRIPT, "--port", "0", "--host", host, *args],
                             stdout=subprocess.PIPE, text=True)
        self._events = []
        self._lock = threading.Lock()
        first = json.loads(self.process.stdout.readline() or "{}")
        if first.get("event") != "listening":
            stop_process(self.process)
            raise HarnessError("the demo dashboard did not start")
        self.port = first["port"]
        self.upload_dir = first["upload_dir"]
        # Its certificate's key, for a browser that is to accept that certificate alone.
        self.spki = first.get("spki", "")
        # Read on, so the dashboard never blocks on a full pipe.
        threading.Thread(target=self._read_events, daemon=True).start()

    def _read_events(self):
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            with self._lock:
                self._events.append(event)

    def events(self, kind=None):
        with self._lock:
            return [event for event in self._events if kind is None or event.get("event") == kind]

    def requests(self, path=None):
        return [request for request in self.events("request") if path is None or request["path"] == path]

    def uploads(self):
        return self.events("upload")

    def wait_for_request(self, path, timeout=30.0):
        found = wait_until(lambda: self.requests(path), timeout, f"a request for {path}")
        return found[0]

    def control(self, command):
        """POSTs a control command (see dashboard.py) and returns the dashboard's state."""
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        request = urllib.request.Request(f"https://127.0.0.1:{self.port}/_control",
                                         data=json.dumps(command).encode(), method="POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=context, timeout=10) as response:
            return json.load(response)

    def chromium_flags(self, only_own_certificate=False):
        """The browser's requests for the host go here, and its certificate is accepted: any
        certificate, or with only_own_certificate the one it presents by default alone."""
        accept = (f"--ignore-certificate-errors-spki-list={self.spki}" if only_own_certificate
                  else "--ignore-certificate-errors")
        return f'--host-resolver-rules="MAP {self.host} 127.0.0.1:{self.port}" {accept}'

    def stop(self):
        stop_process(self.process)


class Window:
    def __init__(self, window_id, title, geometry):
        self.id = window_id
        self.title = title
        self.x, self.y, self.width, self.height, self.viewable = geometry

    @property
    def rect(self):
        return self.x, self.y, self.width, self.height

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def contains(self, other):
        return (self.x <= other.x and other.x + other.width <= self.x + self.width
                and self.y <= other.y and other.y + other.height <= self.y + self.height)

    def __repr__(self):
        return (f"Window({self.id}, {self.title!r}, {self.width}x{self.height}+{self.x}+{self.y}, "
                f"{'viewable' if self.viewable else 'not viewable'})")


class App:
    """The running program. Its log is read from the session's APPDATA."""

    def __init__(self, session, args, env, user=None):
        self.session = session
        self.output_path = os.path.join(session.app_data, f"zentrova-output-{len(session.apps)}.txt")
        identity = {}
        if user:
            account = pwd.getpwnam(user)
            identity = {"user": account.pw_uid, "group": account.pw_gid,
                        "extra_groups": os.getgrouplist(user, account.pw_gid)}
            # The program keeps its data folder there.
            os.chown(session.app_data, account.pw_uid, account.pw_gid)
        with open(self.output_path, "wb") as output:
            self.process = spawn([session.binary, *args], env=env, stdout=output, stderr=subprocess.STDOUT,
                                 **identity)

    def log(self):
        """The log's messages, without their time stamps."""
        try:
            with open(self.session.log_path, encoding="utf-8") as file:
                text = file.read()
        except FileNotFoundError:
            return []
        return [re.sub(r"^\[[^\]]*\] ", "", line) for line in text.split("\n") if line]

    def wait_for_log(self, message, timeout=30.0, count=1):
        """Waits until the log holds the message (count times: the log outlives one run)."""
        wait_until(lambda: self.log().count(message) >= count, timeout, f"the log line {message!r}")

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def wait(self, timeout=30.0):
        """Waits for the program to end by itself and returns its exit code."""
        return self.process.wait(timeout)

    def stop(self):
        stop_process(self.process)


class Session:
    """One test's world: X server, APPDATA, demo dashboard, and the programs started in it."""

    def __init__(self, screen="1920x1080", app_data=None, dashboard_args=(), host=DEFAULT_HOST, tray=True,
                 window_manager=False, binary=None):
        self.binary = binary or os.environ.get("ZENTROVA_BINARY") or os.path.join(ROOT, "build", "src", "zentrova")
        if not os.access(self.binary, os.X_OK):
            raise HarnessError(f"no zentrova binary at {self.binary}; set ZENTROVA_BINARY")
        self._own_app_data = app_data is None
        self.app_data = app_data or tempfile.mkdtemp(prefix="zentrova-e2e-")
        self.data_folder = os.path.join(self.app_data, "Zentrova2")
        self.log_path = os.path.join(self.data_folder, "app.log")
        self.apps = []
        self.xserver = None
        self.window_manager = None
        self.tray = None
        self.dashboard = None
        try:
            self.xserver = XServer(screen)
            self.display = self.xserver.display
            if window_manager:
                self.window_manager = start_window_manager(self.display)
            if tray:
                self.tray = start_tray(self.display)
            self.dashboard = Dashboard(host, dashboard_args)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def env(self, extra=None):
        env = display_env(self.display, {
            "APPDATA": self.app_data,
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": self.dashboard.chromium_flags(),
        })
        env.update(extra or {})
        return env

    def start_app(self, *args, env=None, user=None):
        """Starts the program; as another local user (a name; needs root) when user is given."""
        app = App(self, args, self.env(env), user)
        self.apps.append(app)
        return app

    def run(self, *command, check=False):
        """Runs an X client (xdotool, xwininfo, ...) on this session's display; returns stdout."""
        result = subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise HarnessError(f"{command} failed: {result.stderr}")
        return result.stdout

    def screen_size(self):
        match = re.search(r"dimensions:\s+(\d+)x(\d+)", self.run("xdpyinfo"))
        return int(match.group(1)), int(match.group(2))

    def _geometry(self, window_id):
        info = self.run("xwininfo", "-id", window_id)

        def field(name):
            match = re.search(rf"{name}:\s+(-?\d+)", info)
            return int(match.group(1)) if match else 0

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"), "IsViewable" in info)

    def window_ids(self, title="Zentrova"):
        """The ids of the visible windows whose title is exactly this text; quicker than windows()."""
        return self.run("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$").split()

    def windows(self, title="Zentrova"):
        """The visible windows whose title is exactly this text."""
        return [Window(window_id, title, self._geometry(window_id)) for window_id in self.window_ids(title)]

    def close_window(self, window_id):
        """Asks the window to close, as its close button would."""
        with _Xlib(self.display) as xlib:
            xlib.ask_to_close(int(window_id))

    def wait_for_window(self, title="Zentrova", timeout=30.0):
        return wait_until(lambda: self.windows(title), timeout, f"a visible window titled {title!r}")[0]

    def _viewable(self, *search):
        windows = (Window(window_id, None, self._geometry(window_id))
                   for window_id in self.run("xdotool", "search", *search).split())
        return [window for window in windows if window.viewable]

    def program_windows(self):
        """Every window of the program on the screen: its window, menus, tooltips, its tray icon."""
        return self._viewable("--class", "^zentrova$")

    def tray_icon(self):
        """The program's icon in the notification area: its window inside trayer's panel."""
        panels = [panel for panel in self._viewable("--onlyvisible", "--class", "^trayer$")
                  if panel.height == TRAY_HEIGHT]
        for window in self.program_windows():
            if any(panel.contains(window) for panel in panels):
                return window
        return None

    def popup(self):
        """The program's menu or tooltip on the screen: a window of its own that no window
        manager frames (override-redirect), outside the tray."""
        icon = self.tray_icon()
        for window in self.program_windows():
            if ("Override Redirect State: yes" in self.run("xwininfo", "-id", window.id)
                    and (icon is None or window.rect != icon.rect)):
                return window
        return None

    def move_pointer(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y), check=True)

    def click(self, x, y, button=1, repeat=1):
        self.move_pointer(x, y)
        self.run("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button), check=True)

    def is_minimised(self, window_id):
        state = self.run("xprop", "-id", window_id, "_NET_WM_STATE", "WM_STATE")
        return "_NET_WM_STATE_HIDDEN" in state or "Iconic" in state

    def minimise(self, window_id):
        self.run("xdotool", "windowminimize", "--sync", window_id, check=True)
        wait_until(lambda: self.is_minimised(window_id), 20, "the window minimised")

    def active_window(self):
        return self.run("xdotool", "getactivewindow").strip() or None

    def close(self):
        """Ends everything the session started, each step even when one before it failed; the
        first failure is raised at the end."""
        steps = [app.stop for app in self.apps]
        steps += [lambda process=process: stop_process(process)
                  for process in (self.tray, self.window_manager) if process]
        steps += [part.stop for part in (self.dashboard, self.xserver) if part]
        if self._own_app_data:
            steps.append(lambda: shutil.rmtree(self.app_data, ignore_errors=True))
        failures = []
        for step in steps:
            try:
                step()
            except Exception as failure:  # noqa: BLE001 - the rest of the clean-up runs all the same
                failures.append(failure)
        self.apps = []
        self.dashboard = self.xserver = self.tray = self.window_manager = None
        if failures:
            raise failures[0]


class SpoolTestCase(unittest.TestCase):
    """For tests that drop print jobs into the spool folder (this run's own, see above)."""

    def setUp(self):
        os.makedirs(SPOOL, mode=0o700, exist_ok=True)
        self.dropped = []
        self.addCleanup(self.remove_dropped)

    def drop(self, name, content, age=0):
        """Writes a print job into the spool folder the way the print path does."""
        path = os.path.join(SPOOL, name)
        partial = os.path.join(SPOOL, name + ".part")
        with open(partial, "wb") as file:
            file.write(content)
        if age:
            then = time.time() - age
            os.utime(partial, (then, then))
        self.dropped.append(path)
        os.rename(partial, path)
        return path

    def remove_dropped(self):
        for path in self.dropped:
            for leftover in (path, path + ".pdf"):
                if os.path.lexists(leftover):
                    os.remove(leftover)

    def fake_ghostscript(self, controls=""):
        """A folder for the search path whose "gs" is the fake converter, and its control file
        (read where FAKECONVERTER_CONTROL names it)."""
        converter = os.environ.get("FAKECONVERTER", "")
        if not os.path.isfile(converter):
            raise HarnessError("FAKECONVERTER must name the fake converter (ctest sets it)")
        folder = tempfile.mkdtemp(prefix="zentrova-fake-gs-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.symlink(converter, os.path.join(folder, "gs"))
        control = os.path.join(folder, "control")
        with open(control, "w") as file:
            file.write(controls)
        return folder, control
