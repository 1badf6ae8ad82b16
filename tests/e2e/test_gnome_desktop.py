"""The real program on a real GNOME desktop (GNOME Shell, headless, Wayland with XWayland; see
gnomedesktop.py), started as a desktop session starts it, as a normal user, against the demo
dashboard. The shell itself says which window has the focus, which windows there are and what is
in its message tray; each case leaves a screenshot in the test's output folder
(ZENTROVA_TEST_OUTPUT, else a temporary folder named in the test's output).
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "backend"))

from desktopcases import DesktopCases  # noqa: E402
from gnomedesktop import APPINDICATOR_EXTENSION, GnomeDesktop, GnomeTrayDesktop  # noqa: E402
from harness import SPOOL_TOP, App, Dashboard, HarnessError, wait_until  # noqa: E402
from privatecups import PrivateUsers  # noqa: E402
from processes import stop_process  # noqa: E402

USER = "zvdesk"
TITLE = "Zentrova"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ANOTHER_PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "anotherprogram.js")
APP_ID = "com.zentrova.Zentrova"
ANOTHER_TITLE = "Another program"
WINDOW_SIZE = (1200, 720)
XWAYLAND_PLATFORM = "Display platform: xcb (XWayland, chosen on a Wayland session so the window can come to the front)"

JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 36 scalefont setfont
72 700 moveto (Printed on GNOME) show
showpage
"""


def output_folder():
    folder = os.environ.get("ZENTROVA_TEST_OUTPUT") or tempfile.mkdtemp(prefix="zentrova-gnome-shots-")
    os.makedirs(folder, exist_ok=True)
    return folder


class DesktopSession:
    """One case's world: the desktop, the demo dashboard, the user's data and spool folders, and
    the programs started in it. What App (harness.py) needs of a session is here too."""

    def __init__(self, account, extensions=()):
        self.account = account
        binary = os.environ.get("ZENTROVA_BINARY", "")
        if not os.access(binary, os.X_OK):
            raise HarnessError("ZENTROVA_BINARY must name the program (ctest sets it)")
        # Installed for the user as the package installs it for all: the desktop shows the
        # program's name and icon by its desktop entry, which it finds only with the program.
        installed = {
            ".local/bin/zentrova": binary,
            ".local/bin/another-program": ANOTHER_PROGRAM,
            f".local/share/applications/{APP_ID}.desktop": os.path.join(ROOT, "packaging", f"{APP_ID}.desktop"),
            f".local/share/icons/hicolor/scalable/apps/{APP_ID}.svg": os.path.join(ROOT, "icons", "app.svg"),
        }
        self.apps = []
        self.others = []
        self.app_data = tempfile.mkdtemp(prefix="zentrova-gnome-data-")
        self.log_path = os.path.join(self.app_data, "Zentrova2", "app.log")
        self.spool = os.path.join(SPOOL_TOP, str(account.pw_uid))
        os.makedirs(self.spool, mode=0o700, exist_ok=True)
        os.chown(self.spool, account.pw_uid, account.pw_gid)
        self.dashboard = None
        self.desktop = None
        try:
            self.dashboard = Dashboard()
            # The sending page tells what it shows as attached: the PDF in the page, as the user sees it.
            self.dashboard.control({"report_attached": True})
            self.desktop = GnomeDesktop(account, extensions, installed=installed)
            self.binary = os.path.join(self.desktop.home, ".local", "bin", "zentrova")
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def start_app(self, *args, platform=None):
        """The program as the session starts it: no platform chosen, unless platform is given."""
        env = self.desktop.env({
            "APPDATA": self.app_data,
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_CHROMIUM_FLAGS": self.dashboard.chromium_flags(),
        })
        if platform:
            env["QT_QPA_PLATFORM"] = platform
        app = App(self, args, env, user=self.account.pw_name)
        self.apps.append(app)
        return app

    def start_another_program(self):
        """Another program's window, which takes the focus as a newly opened one does."""
        process = self.desktop.start_program(["another-program"], env=self.desktop.env(),
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others.append(process)
        self.wait_for_focus(ANOTHER_TITLE)
        return process

    def focused_title(self):
        focus = self.desktop.focus()
        return focus and focus["title"]

    def wait_for_focus(self, title, timeout=20.0):
        wait_until(lambda: self.focused_title() == title, timeout, f"{title!r} to have the focus")

    def program_windows(self):
        """The program's windows on the desktop (shown ones only: a hidden window has none)."""
        return [window for window in self.desktop.windows() if window["title"] == TITLE]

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
        for process in self.others:
            stop_process(process)
        for app in self.apps:
            app.stop()
        if self.desktop:
            self.desktop.close()
        if self.dashboard:
            self.dashboard.stop()
        for name in os.listdir(self.spool):
            os.remove(os.path.join(self.spool, name))
        shutil.rmtree(self.app_data, ignore_errors=True)


class TestGnomeDesktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("gnome-shell") is None:
            raise HarnessError("GNOME Shell is not installed (tools/packages.txt, its test part)")
        cls.users = PrivateUsers()
        cls.addClassCleanup(cls.users.close)
        cls.users.add(USER)
        cls.account = pwd.getpwnam(USER)
        cls.output = output_folder()
        print(f"screenshots in {cls.output}", file=sys.stderr)

    def session(self, extensions=()):
        session = DesktopSession(self.account, extensions)
        self.addCleanup(session.close)
        return session

    def screenshot(self, session, name):
        # The browser's next frame can be a moment behind the page: let it reach the screen.
        time.sleep(1.5)
        session.desktop.screenshot(os.path.join(self.output, f"{name}.png"))

    def assert_in_front(self, session):
        """The program's window has the focus and is above all others, not minimised."""
        session.wait_for_focus(TITLE, 10)
        windows = session.desktop.windows()
        self.assertEqual(TITLE, windows[-1]["title"], windows)
        self.assertFalse(windows[-1]["minimized"])

    def wait_for_pdf_in_page(self, session, app):
        """The hand-over's PDF shown as attached in the sending page; returns its size."""
        injected = wait_until(lambda: [line for line in app.log() if line.startswith("Injecting PDF (")], 60,
                              "the hand-over")[0]
        attached = wait_until(lambda: session.dashboard.events("attached"), 30, "the PDF in the page")[0]
        self.assertEqual("document.pdf", attached["name"])
        self.assertTrue(injected.startswith(f"Injecting PDF ({attached['size']} bytes,"), injected)
        return attached["size"]

    def test_a_start_shows_the_login_page_focused(self):
        for platform, line in ((None, XWAYLAND_PLATFORM),
                               ("wayland", "Display platform: wayland (chosen by QT_QPA_PLATFORM)")):
            with self.subTest(platform=platform or "the session's choice"):
                with DesktopSession(self.account) as session:
                    app = session.start_app(platform=platform)
                    session.dashboard.wait_for_request("/login/app.php", 60)
                    session.wait_for_focus(TITLE, 60)
                    self.assert_in_front(session)
                    app.wait_for_log(line)
                    self.assertEqual([line], [entry for entry in app.log() if entry.startswith("Display platform:")])
                    self.assertEqual(platform is None, session.desktop.focus()["x11"])
                    # The program's size at least (GNOME maximises a window nearly as large as the screen).
                    width, height = session.desktop.focus()["rect"][2:]
                    self.assertTrue(width >= WINDOW_SIZE[0] and height >= WINDOW_SIZE[1], f"{width}x{height}")
                    self.screenshot(session, f"start-{platform or 'session-choice'}")

    @staticmethod
    def program_notices(session):
        return [n for n in session.desktop.notifications() if n["source"] == TITLE]

    def test_a_hidden_start_without_a_tray_shows_the_window_and_notices(self):
        session = self.session()
        app = session.start_app("--hidden")
        app.wait_for_log("Tray setup failed: No system tray available", 60)
        session.wait_for_focus(TITLE, 60)
        session.dashboard.wait_for_request("/login/app.php", 60)
        session.start_another_program()

        session.drop("gnome-job.ps", JOB)
        self.wait_for_pdf_in_page(session, app)
        self.assert_in_front(session)
        # The notice told of the job while another program had the focus; with the window in
        # front it has done its work and is taken back.
        wait_until(lambda: not self.program_notices(session), 20, "the ready notice taken back")

        # A job that cannot be converted brings no window: its notice stays until followed.
        session.desktop.activate_window(ANOTHER_TITLE)
        session.wait_for_focus(ANOTHER_TITLE)
        session.drop("7-Broken_job.ps", b"these bytes are no PostScript at all\n" * 20)
        failure = "Print job could not be converted"
        notice = wait_until(lambda: self.program_notices(session), 60, "the failure notice in the message tray")
        self.assertEqual([{"source": TITLE, "title": failure, "body": "Broken job"}], notice)
        self.screenshot(session, "hidden-start-without-tray-notice")
        self.assertEqual(ANOTHER_TITLE, session.focused_title())
        session.desktop.activate_notification(failure)
        self.assert_in_front(session)
        wait_until(lambda: not self.program_notices(session), 20, "the failure notice taken back once seen")

        # Without a tray, a closed window comes back when the program is started again.
        session.desktop.close_window(TITLE)
        wait_until(lambda: not session.program_windows(), 10, "the window closed")
        self.assertEqual(0, session.start_app().wait(30))
        self.assert_in_front(session)

    def test_with_a_tray_a_hidden_start_stays_hidden_until_asked(self):
        for way in ("job", "double-click", "menu"):
            with self.subTest(way=way), DesktopSession(self.account, [APPINDICATOR_EXTENSION]) as session:
                app = session.start_app("--hidden")
                app.wait_for_log("Tray ready", 60)
                session.dashboard.wait_for_request("/login/app.php", 60)
                icon = wait_until(lambda: [i for i in session.desktop.tray_icons() if i["id"] == TITLE], 20,
                                  "the program's icon in the panel")[0]
                self.assertEqual((TITLE, "Active"), (icon["title"], icon["status"]))
                self.assertEqual([], session.program_windows())
                if way == "job":
                    self.screenshot(session, "tray-hidden-start")
                    session.drop("gnome-job.ps", JOB)
                    self.wait_for_pdf_in_page(session, app)
                elif way == "double-click":
                    session.desktop.click(*icon["centre"], count=2)
                else:
                    session.desktop.click(*icon["centre"])
                    items = wait_until(session.desktop.open_menu_items, 10, "the icon's menu")
                    self.assertEqual(["Open Zentrova", "", "Exit"], [item["label"] for item in items])
                    session.desktop.click(*items[0]["centre"])
                self.assert_in_front(session)
                self.screenshot(session, f"tray-{way}")


class TestGnomeXWayland(DesktopCases, unittest.TestCase):
    """The cases every desktop runs, on the platform the program picks on GNOME (XWayland)."""

    desktop_class = GnomeTrayDesktop
    user = "zvgnomex"
    expected = {"hidden start": "front", "covered": "front", "second start": "front", "notice click": "front"}


class TestGnomeQtWayland(DesktopCases, unittest.TestCase):
    """The same on Qt's Wayland platform."""

    desktop_class = GnomeTrayDesktop
    user = "zvgnomeq"
    app_extra = {"QT_QPA_PLATFORM": "wayland"}
    # GNOME 43 takes an activation only with a token from the user's own action, and marks a
    # window it keeps back in no way.
    expected = {"hidden start": "front", "covered": "kept back", "second start": "kept back",
                "notice click": "kept back"}


if __name__ == "__main__":
    unittest.main()
