"""Print jobs the dashboard cannot take, through the real program and the demo dashboard: signed out,
answering 503, refusing connections, its certificate refused. The program is its build with the
waits between a held-back job's tries shortened (quickretry_main.cpp: every 2 s for 20 s, then
doubling up to 6 s, where the shipped program waits 30 s, 15 minutes and 5 minutes), so that a job
outlasts many more tries than the three after which an earlier version gave it up. Each job
waits with its spool file as it is, is named in one resident notice that does not expire, and
goes once the dashboard takes it again. And what the user does with the notices: a notice stays
while the window was asked up but did not become the active one, and a job dropped from its
notice goes as a sent one does.

The notices go to the recorder of tests/support/notificationrecorder.py on a bus of its own.
"""

import ctypes
import os
import threading
import time
import unittest

from harness import Dashboard, Session, SpoolTestCase, spawn, stop_process, wait_until
from test_desktop_notices import NotificationService

JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Waits for the dashboard) show
showpage
"""
QUICK_RETRY = os.environ.get("ZENTROVA_QUICKRETRY_BINARY", "")
# Twice the tries after which an earlier version ended the job and deleted its spool file.
TRIES = 6


def wait_for_scans(session, count):
    """Waits until the program has begun this many scans from now on, each after the one before:
    a scan first takes up the wake file that a second start leaves."""
    wake = os.path.join(session.data_folder, ".wake")
    for _ in range(count):
        open(wake, "w").close()
        wait_until(lambda: not os.path.exists(wake), 60, "the next scan")


class FocusKeeper:
    """Another program that keeps the keyboard focus, as a desktop's focus-stealing prevention
    does: whenever the focus leaves its window, it takes it back within a few milliseconds."""

    def __init__(self, session):
        self.session = session
        self.process = spawn(["xmessage", "-name", "another-program", "The user works here"],
                             env=session.env())
        self.window = int(wait_until(lambda: session.run("xdotool", "search", "--onlyvisible", "--classname",
                                                          "^another-program$").split(), 20,
                                     "the other program's window")[0])
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._keep, daemon=True)
        self.thread.start()

    def _keep(self):
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = lib.XOpenDisplay(self.session.display.encode())
        try:
            focus, revert = ctypes.c_ulong(), ctypes.c_int()
            while not self.stopping.is_set():
                lib.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
                if focus.value != self.window:
                    lib.XSetInputFocus(display, self.window, 2, 0)  # RevertToParent, CurrentTime
                lib.XSync(display, 0)
                time.sleep(0.01)
        finally:
            lib.XCloseDisplay(display)

    def stop(self):
        self.stopping.set()
        self.thread.join(10)
        stop_process(self.process)


class TestWaitingJobs(SpoolTestCase):
    def setUp(self):
        super().setUp()
        if not os.access(QUICK_RETRY, os.X_OK):
            self.fail("ZENTROVA_QUICKRETRY_BINARY must name the program with short waits (ctest sets it)")
        self.service = NotificationService()
        self.addCleanup(self.service.stop)

    def start(self, session, env=None):
        app = session.start_app("--hidden", env={"DBUS_SESSION_BUS_ADDRESS": self.service.address, **(env or {})})
        app.wait_for_log("Tray ready")
        session.dashboard.wait_for_request("/login/app.php")
        return app

    def notices_naming(self, title):
        return [notice for notice in self.service.notices() if notice["body"] == title]

    def outlast(self, session, app, name, logged_reason, told_reason, break_dashboard, heal_dashboard,
                scheduled=True):
        """Drops a job while the dashboard cannot take it and the user works in another program,
        sees it wait through many tries (or, signed out, through many scans with no try of its
        own), then mends the dashboard and sees the job go. Returns the job's path."""
        # The user works elsewhere: the window, asked up when the job is first held back, does
        # not become the active one, so the notice stays.
        keeper = FocusKeeper(session)
        try:
            return self._outlast(session, app, name, logged_reason, told_reason, break_dashboard, heal_dashboard,
                                 scheduled)
        except AssertionError:
            # What the program said.
            print("\n".join(app.log()[-60:]))
            raise
        finally:
            keeper.stop()

    def _outlast(self, session, app, name, logged_reason, told_reason, break_dashboard, heal_dashboard, scheduled):
        title = name.split("-", 1)[1].rsplit(".", 1)[0].replace("_", " ")
        break_dashboard()
        job = self.drop(name, JOB)
        held = f"Hand-over failed, job held back: {job} ({logged_reason}; try "
        app.wait_for_log(f"PDF ready: {job}.pdf", 60)
        if scheduled:
            wait_until(lambda: len([line for line in app.log() if line.startswith(held)]) >= TRIES, 120,
                       f"{TRIES} tries at the job")
        else:
            wait_until(lambda: [line for line in app.log() if line.startswith(held)], 60, "the job held back")

        log = app.log()
        with open(job, "rb") as file:
            self.assertEqual(file.read(), JOB)
        self.assertNotIn(f"Deleted source: {job}", log)
        self.assertFalse([line for line in log if "ending the job" in line])
        self.assertFalse(os.path.exists(job + ".pdf.pdf"))
        self.assertIn(f"User told: Print job waits: {told_reason}: {title}", log)
        # One notice names it, resident and never expiring, with the offer to drop it.
        notices = wait_until(lambda: self.notices_naming(title), 10, "the notice naming the job")
        self.assertEqual(len({notice["id"] for notice in notices}), 1)
        notice = notices[-1]
        self.assertEqual(notice["summary"], f"Print job waits: {told_reason}")
        self.assertEqual(notice["expire_timeout"], 0)
        self.assertTrue(notice["hints"]["resident"])
        self.assertEqual(notice["actions"][2:], [f"drop:{job}", f"Drop \u201c{title}\u201d"])
        self.assertNotIn(notice["id"], self.service.closed())
        if not scheduled:
            # Scans are counted by the wake files they take up: each is a second start, which
            # rightly brings the window up and takes the notice back, so the notice is judged first.
            wait_for_scans(session, 2 * TRIES)
            self.assertEqual(app.log().count(f"Found spool file: {job}"), 1, "tried while signed out")
            self.assertNotIn(f"Deleted source: {job}", app.log())

        healed = time.monotonic()
        heal_dashboard()
        app.wait_for_log(f"Deleted source: {job}", 60)
        uploads = wait_until(session.dashboard.uploads, 20, "the job's upload")
        self.assertEqual(len(uploads), 1)
        self.assertLess(time.monotonic() - healed, 60)
        # Gone with the job.
        wait_until(lambda: notice["id"] in self.service.closed(), 10, "the notice taken back")
        if os.environ.get("ZENTROVA_SHOW_LOG"):
            print("\n".join(app.log()))
        return job

    def test_a_job_outlasts_a_signed_out_dashboard_and_goes_once_the_user_signs_in(self):
        with Session(binary=QUICK_RETRY) as session:
            session.dashboard.control({"require_signin": True, "autosend": True})
            app = self.start(session)
            self.outlast(session, app, "31-Signed_out.ps", "signed out", "signed out of the dashboard",
                         lambda: None, lambda: session.dashboard.control({"autosignin": "alice"}),
                         scheduled=False)

    def test_a_job_outlasts_a_dashboard_answering_503(self):
        with Session(binary=QUICK_RETRY) as session:
            session.dashboard.control({"autosend": True})
            app = self.start(session)
            self.outlast(session, app, "32-Unavailable.ps", "the dashboard refused it", "the dashboard refused it",
                         lambda: session.dashboard.control({"fail": {"/sending/app.php": 503}}),
                         lambda: session.dashboard.control({"fail": {"/sending/app.php": None}}))
            self.assertTrue(app.log().count("JS injection failed: the sending page did not load: HTTP status 503")
                            >= TRIES)

    def test_a_job_outlasts_a_dashboard_that_refuses_connections(self):
        with Session(binary=QUICK_RETRY) as session:
            session.dashboard.control({"autosend": True})
            app = self.start(session)
            port, host = session.dashboard.port, session.dashboard.host

            def come_back():
                # On the same port, which the browser's host rule names.
                session.dashboard = Dashboard(host, ("--port", str(port)))
                session.dashboard.control({"autosend": True})

            self.outlast(session, app, "33-Nobody_there.ps", "the dashboard cannot be reached",
                         "the dashboard cannot be reached", session.dashboard.stop, come_back)
            self.assertTrue([line for line in app.log() if "ERR_CONNECTION_REFUSED" in line])
            # The browser's error page gave way to the dashboard by itself.
            app.wait_for_log("Dashboard reached again: " + f"https://{host}/sending/app.php", 30)

    def test_a_job_outlasts_a_refused_certificate(self):
        with Session(binary=QUICK_RETRY) as session:
            session.dashboard.control({"autosend": True})
            # The browser accepts the dashboard's own certificate alone.
            app = self.start(session, {"QTWEBENGINE_CHROMIUM_FLAGS": session.dashboard.chromium_flags(True)})
            self.outlast(session, app, "34-Untrusted.ps", "the dashboard cannot be reached",
                         "the dashboard cannot be reached",
                         lambda: session.dashboard.control({"certificate": "other"}),
                         lambda: session.dashboard.control({"certificate": "own"}))
            self.assertTrue([line for line in app.log() if "ERR_CERT" in line])
            self.assertTrue(session.dashboard.events("refused"))

    def test_a_job_dropped_from_its_notice_goes(self):
        with Session(binary=QUICK_RETRY) as session:
            session.dashboard.control({"require_signin": True, "autosend": True})
            app = self.start(session)
            job = self.drop("35-Not_wanted.ps", JOB)
            notice = wait_until(lambda: self.notices_naming("Not wanted"), 60, "the notice naming the job")[-1]
            self.service.call("Invoke", f"uint32:{notice['id']}", f"string:drop:{job}")
            app.wait_for_log(f"Print job dropped by the user: {job}", 20)
            app.wait_for_log(f"Deleted source: {job}", 5)
            self.assertFalse(os.path.exists(job))
            # Nothing waits any more: the notice is taken back, and nothing reaches the dashboard.
            wait_until(lambda: notice["id"] in self.service.closed(), 10, "the notice taken back")
            session.dashboard.control({"autosignin": "alice"})
            wait_for_scans(session, 3)
            self.assertEqual(session.dashboard.uploads(), [])
            self.assertEqual(app.log().count(f"Found spool file: {job}"), 1)

    def test_a_notice_stays_while_the_window_was_asked_up_but_did_not_become_active(self):
        # No window manager: the program gives its window the focus itself, and the other
        # program takes it back at once.
        with Session(binary=QUICK_RETRY) as session:
            app = self.start(session)
            keeper = FocusKeeper(session)
            try:
                job = self.drop("36-Ready.ps", JOB)
                app.wait_for_log(f"PDF ready: {job}.pdf", 60)
                notice = wait_until(lambda: [n for n in self.service.notices()
                                             if n["summary"] == "Print job ready to send"], 30, "the notice")[-1]
                app.wait_for_log("Window asked to come up", 20)
                app.wait_for_log("Window did not become the active one: the desktop kept it back, notices stay", 20)
                self.assertNotIn("Window became the active one", app.log())
                self.assertEqual(int(session.run("xdotool", "getwindowfocus").strip()), keeper.window)
                self.assertNotIn(notice["id"], self.service.closed())
            finally:
                keeper.stop()
            # Once the user has it in front of them, the notice has done its work.
            session.run("xdotool", "windowfocus", "--sync", session.wait_for_window().id, check=True)
            wait_until(lambda: notice["id"] in self.service.closed(), 20, "the notice taken back")


if __name__ == "__main__":
    unittest.main()
