"""The cases every real desktop runs (test_kde_desktop.py, test_xfce_desktop.py): the program,
started as the session starts it, as a normal user with its tray and the desktop's notices,
while the user works in another program, clicked into and typed in just before the program
wants its window seen:

1. a hidden start, then a job: the window comes up for the first time;
2. a covered window, then a job;
3. the program started again;
4. a notice clicked (a job that could not be converted tells of itself only by a notice, and the
   window stays back until the user clicks the notice's body).

One desktop and one program serve all four, in this order, so a bed's run costs one desktop's
start and one program's. Each case's expectation is what the desktop gives: "front" (the window
is the active one and the topmost), or, on a desktop that gives a program the user is not using
no focus without a token, "attention" (the desktop marks the window as asking for attention, and
the notice stays until the window has been opened).
"""

import os
import pwd
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "backend"))

from harness import SPOOL_TOP, App, Dashboard, HarnessError, wait_until  # noqa: E402
from privatecups import PrivateUsers  # noqa: E402
from processes import stop_process  # noqa: E402

TITLE = "Zentrova"
ANOTHER_TITLE = "Another program"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANOTHER_PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "anotherprogram.js")
APP_ID = "com.zentrova.Zentrova"
BECAME_ACTIVE = "Window became the active one"
KEPT_BACK = "Window did not become the active one: the desktop kept it back, notices stay"

JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 36 scalefont setfont
72 700 moveto (Printed on a real desktop) show
showpage
"""
BROKEN_JOB = b"these bytes are no PostScript at all\n" * 20


class ProgramOnDesktop:
    """The program, the demo dashboard and the user's folders on one desktop (desktop_class, a
    desktopsession.PrivateSession that answers active_title(), click_into() and notices()).
    What App (harness.py) needs of a session is here too."""

    def __init__(self, account, desktop_class):
        self.account = account
        binary = os.environ.get("ZENTROVA_BINARY", "")
        if not os.access(binary, os.X_OK):
            raise HarnessError("ZENTROVA_BINARY must name the program (ctest sets it)")
        installed = {
            ".local/bin/zentrova": binary,
            ".local/bin/another-program": ANOTHER_PROGRAM,
            f".local/share/applications/{APP_ID}.desktop": os.path.join(ROOT, "packaging", f"{APP_ID}.desktop"),
            f".local/share/icons/hicolor/scalable/apps/{APP_ID}.svg": os.path.join(ROOT, "icons", "app.svg"),
        }
        self.apps = []
        self.app_data = tempfile.mkdtemp(prefix="zentrova-desktop-data-")
        self.log_path = os.path.join(self.app_data, "Zentrova2", "app.log")
        self.spool = os.path.join(SPOOL_TOP, str(account.pw_uid))
        os.makedirs(self.spool, mode=0o700, exist_ok=True)
        os.chown(self.spool, account.pw_uid, account.pw_gid)
        self.dashboard = None
        self.desktop = None
        self.other = None
        try:
            self.dashboard = Dashboard()
            # The page clicks its Send button each time the count goes up.
            self.dashboard.control({"report_attached": True, "send_clicks": 0})
            self.desktop = desktop_class(account, installed=installed)
            self.binary = os.path.join(self.desktop.home, ".local", "bin", "zentrova")
        except BaseException:
            self.close()
            raise

    def start_app(self, *args, extra=None):
        env = self.desktop.env({
            "APPDATA": self.app_data,
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": self.dashboard.chromium_flags(),
            **(extra or {}),
        })
        app = App(self, args, env, user=self.account.pw_name)
        self.apps.append(app)
        return app

    def start_another_program(self):
        self.other = self.desktop.start_program(["another-program"], env=self.desktop.env(self.desktop.other_env))
        wait_until(lambda: self.desktop.active_title() == ANOTHER_TITLE, 30, "the other program active")

    def drop(self, name, content):
        """A print job in the user's spool folder, written as the print queue writes it."""
        path = os.path.join(self.spool, name)
        partial = path + ".part"
        with open(partial, "wb") as file:
            file.write(content)
        os.chown(partial, self.account.pw_uid, self.account.pw_gid)
        os.chmod(partial, 0o600)
        os.rename(partial, path)
        return path

    def close(self):
        for app in self.apps:
            app.stop()
        if self.other is not None:
            stop_process(self.other)
        if self.desktop:
            self.desktop.close()
        if self.dashboard:
            self.dashboard.stop()
        if os.path.isdir(self.spool):
            for name in os.listdir(self.spool):
                os.remove(os.path.join(self.spool, name))
        shutil.rmtree(self.app_data, ignore_errors=True)


class DesktopCases:
    """Mixed into a unittest.TestCase with desktop_class, user, app_extra (the environment the
    program gets besides the session's: a platform chosen) and expected, the case's outcome
    ({case: "front" or "attention"}). Runs its cases in the order of their names."""

    desktop_class = None
    user = "zvdesk"
    app_extra = {}
    expected = {}
    # Cases whose outcome is still open here, each with what is known of it.
    not_yet = {}

    @classmethod
    def setUpClass(cls):
        missing = [program for program in cls.desktop_class.programs if shutil.which(program) is None]
        if missing:
            raise HarnessError(f"{', '.join(missing)} not installed (tools/packages.txt, its test part)")
        cls.users = PrivateUsers()
        cls.addClassCleanup(cls.users.close)
        cls.users.add(cls.user)
        cls.account = pwd.getpwnam(cls.user)
        cls.world = ProgramOnDesktop(cls.account, cls.desktop_class)
        cls.addClassCleanup(cls.world.close)
        cls.sent = 0
        cls.world.start_another_program()
        cls.app = cls.world.start_app("--hidden", extra=cls.app_extra)
        cls.app.wait_for_log("Tray ready", 90)
        cls.world.dashboard.wait_for_request("/login/app.php", 90)

    def counts(self):
        """How often the program's log has said each verdict on its window so far."""
        log = self.app.log()
        return {line: log.count(line) for line in (BECAME_ACTIVE, KEPT_BACK)}

    def assert_outcome(self, case, before):
        desktop = self.world.desktop
        if self.expected[case] == "front":
            try:
                wait_until(lambda: desktop.active_title() == TITLE, 20, "the program's window to be the active one")
            except HarnessError as failure:
                raise AssertionError(f"{case}: {failure}; active: {desktop.active_title()!r}, attention: "
                                     f"{desktop.demands_attention(TITLE)}; the program's log:\n"
                                     + "\n".join(line for line in self.app.log()[-60:] if "Window" in line or "ctivat" in line)) from None
            stacking = [title for title in desktop.stacking_titles() if title in (TITLE, ANOTHER_TITLE)]
            self.assertEqual(TITLE, stacking[-1], desktop.stacking_titles())
            # The program saw it too: the notices it showed meanwhile are done with.
            self.app.wait_for_log(BECAME_ACTIVE, 20, count=before[BECAME_ACTIVE] + 1)
        else:
            wait_until(lambda: desktop.demands_attention(TITLE), 20, "the window asking for attention")
            self.assertEqual(ANOTHER_TITLE, desktop.active_title())
            # The program knows it was kept back, and what it told stays on the screen.
            self.app.wait_for_log(KEPT_BACK, 20, count=before[KEPT_BACK] + 1)
            if case != "second start":
                self.assertTrue(desktop.notices(), "the notice stays while the window is kept back")

    def user_works_elsewhere(self):
        """The other program has the focus and the user has just typed in it; returns the
        program's verdicts on its window so far (counts())."""
        self.world.desktop.click_into(ANOTHER_TITLE)
        wait_until(lambda: self.world.desktop.active_title() == ANOTHER_TITLE, 20, "the other program active")
        return self.counts()

    def job_in_page(self, name):
        before = len(self.world.dashboard.events("attached"))
        self.world.drop(name, JOB)
        wait_until(lambda: len(self.world.dashboard.events("attached")) > before, 90, "the PDF in the page")

    def send_page(self):
        type(self).sent += 1
        self.world.dashboard.control({"send_clicks": self.sent})
        wait_until(lambda: len(self.world.dashboard.uploads()) >= self.sent, 30, "the upload")

    def test_1_hidden_start_then_a_job(self):
        self.assertNotIn(TITLE, self.world.desktop.stacking_titles(), "a hidden start shows no window")
        before = self.user_works_elsewhere()
        self.job_in_page("first.ps")
        self.assert_outcome("hidden start", before)
        self.send_page()

    def test_2_covered_window_then_a_job(self):
        before = self.user_works_elsewhere()
        self.job_in_page("second.ps")
        self.assert_outcome("covered", before)
        self.send_page()

    def test_3_second_start(self):
        before = self.user_works_elsewhere()
        self.assertEqual(0, self.world.start_app(extra=self.app_extra).wait(60))
        self.assert_outcome("second start", before)

    def test_4_notice_click(self):
        if self.world.desktop.notice_click_missing:
            self.skipTest(self.world.desktop.notice_click_missing)
        if "notice click" in self.not_yet:
            self.skipTest(self.not_yet["notice click"])
        before = self.user_works_elsewhere()
        self.world.drop("7-Broken_job.ps", BROKEN_JOB)
        try:
            notices = wait_until(self.world.desktop.notices, 60, "the failure notice on the screen")
        except HarnessError as failure:
            raise AssertionError(f"{failure}; the program's log:\n" + "\n".join(self.app.log()[-8:])
                                 + f"\nwindows: {self.world.desktop.debug_windows()}") from None
        # The failed job brings no window: the notice is what tells of it.
        self.assertEqual(ANOTHER_TITLE, self.world.desktop.active_title())
        self.world.desktop.open_notice(notices[-1])
        self.assert_outcome("notice click", before)
        if self.expected["notice click"] == "front":
            wait_until(lambda: not self.world.desktop.notices(), 20, "the notice taken back once seen")
