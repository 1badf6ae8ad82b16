"""What a user of a desktop learns of a print job without looking at the program's window: the
real program against a real notification service on a private session bus (the recorder of
tests/support/notificationrecorder.py, under dbus-run-session with tests/support/session-bus.conf,
so no service of the machine's can stand in for it), with a window manager for the
active window; and what the program keeps private in the user's data folder.
"""

import json
import os
import stat
import subprocess
import tempfile
import unittest

from desktop import NO_SESSION_BUS
from harness import Session, SpoolTestCase, wait_until
from processes import spawn, stop_process

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support")
RECORDER = os.path.join(SUPPORT, "notificationrecorder.py")
# A bus on which nothing installed on the machine can be started: without the recorder, no
# notification service at all.
SESSION_BUS_CONFIG = os.path.join(SUPPORT, "session-bus.conf")

JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Ready to send) show
showpage
"""


class NotificationService:
    """The recorder on a bus of its own; .address for the program's environment."""

    def __init__(self):
        self.process = spawn(["dbus-run-session", f"--config-file={SESSION_BUS_CONFIG}", "--", RECORDER],
                             stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if line[:1] != ["ready"]:
            stop_process(self.process)
            raise AssertionError(f"the notification recorder did not start: {line}")
        self.address = line[1]

    def call(self, method, *arguments):
        result = subprocess.run(["dbus-send", f"--bus={self.address}", "--print-reply",
                                 "--dest=com.zentrova.Recorder", "/recorder",
                                 f"com.zentrova.Recorder.{method}", *arguments],
                                capture_output=True, text=True, timeout=30, check=True)
        return result.stdout

    def notices(self):
        reply = self.call("Notices")
        return json.loads(reply[reply.index('"') + 1:reply.rindex('"')])

    def summaries(self):
        return [notice["summary"] for notice in self.notices()]

    def closed(self):
        reply = self.call("Closed")
        return json.loads(reply[reply.index('"') + 1:reply.rindex('"')])

    def stop(self):
        stop_process(self.process)
        self.process.stdout.close()


def mode(path):
    return oct(stat.S_IMODE(os.lstat(path).st_mode))


class TestDesktopNotices(SpoolTestCase):
    def setUp(self):
        super().setUp()
        self.service = NotificationService()
        self.addCleanup(self.service.stop)

    def test_notice_replaced_as_jobs_come_clicked_to_the_window_and_not_shown_to_a_user_at_it(self):
        with Session(window_manager=True) as session:
            app = session.start_app("--hidden", env={"DBUS_SESSION_BUS_ADDRESS": self.service.address})
            app.wait_for_log("Tray ready")
            session.dashboard.wait_for_request("/login/app.php")

            first = self.drop("1-first.ps", JOB)
            # In the page, where it stays until sent.
            wait_until(lambda: any(line.startswith("Injecting PDF (") for line in app.log()), 30, "the hand-over")
            wait_until(lambda: self.service.summaries() == ["Print job ready to send"], 10, "the first notice")
            notice = self.service.notices()[0]
            self.assertEqual((notice["app_name"], notice["app_icon"], notice["actions"]),
                             ("Zentrova", "com.zentrova.Zentrova", ["default", "Open Zentrova"]))
            window = session.wait_for_window(timeout=10).id
            # Up and active with the job in the page: the user sees it, the notice is taken back.
            wait_until(lambda: session.active_window() == window, 20, "the window active")
            wait_until(lambda: self.service.closed() == [notice["id"]], 10, "the notice taken back")

            # Put out of sight, the window comes back with a click on the notice.
            session.minimise(window)
            self.service.call("Click", f"uint32:{notice['id']}")
            wait_until(lambda: not session.is_minimised(window) and session.active_window() == window, 20,
                       "the window up and active after the click")

            # The user is at the window: a job that waits behind the first is not announced.
            second = self.drop("2-second.ps", JOB)
            app.wait_for_log(f"Waiting for the sending page to be sent before handing over: {second}.pdf")
            self.assertEqual(len(self.service.notices()), 1)

            # Turned away again, the user is told how many more wait behind the job in the page, in
            # a new notice: the first was taken back when the window was opened.
            session.minimise(window)
            third = self.drop("3-third.ps", JOB)
            app.wait_for_log(f"Waiting for the sending page to be sent before handing over: {third}.pdf")
            wait_until(lambda: len(self.service.notices()) == 2, 10, "the next notice")
            replaced = self.service.notices()[1]
            self.assertEqual(replaced["summary"], "Print job ready to send \u2013 2 more waiting")
            self.assertEqual(replaced["replaces_id"], 0)

    def test_without_a_notification_service_the_job_still_comes_and_the_log_says_so_once(self):
        # A session bus on which no notification service runs.
        self.service.call("SetPresent", "boolean:false")
        # Hidden, the window is not the active one when the first job is ready.
        with Session() as session:
            app = session.start_app("--hidden", env={"DBUS_SESSION_BUS_ADDRESS": self.service.address})
            session.dashboard.wait_for_request("/login/app.php")
            first = self.drop("1-first.ps", JOB)
            # In the page, where it stays until sent.
            wait_until(lambda: any(line.startswith("Injecting PDF (") for line in app.log()), 30, "the hand-over")
            session.wait_for_window(timeout=10)
            second = self.drop("2-second.ps", JOB)
            app.wait_for_log(f"Waiting for the sending page to be sent before handing over: {second}.pdf")
            failures = [line for line in app.log() if line.startswith("Desktop notification failed: ")]
            self.assertEqual(len(failures), 1, app.log())
            self.assertEqual(self.service.notices(), [])

    def test_without_a_session_bus_the_job_comes_and_nothing_is_said(self):
        with Session() as session:
            app = session.start_app("--hidden", env={"DBUS_SESSION_BUS_ADDRESS": NO_SESSION_BUS})
            session.dashboard.wait_for_request("/login/app.php")
            job = self.drop("1-first.ps", JOB)
            # In the page, where it stays until sent.
            wait_until(lambda: any(line.startswith("Injecting PDF (") for line in app.log()), 30, "the hand-over")
            session.wait_for_window(timeout=10)
            self.assertFalse([line for line in app.log() if line.startswith("Desktop notification")])


class TestPrivateData(unittest.TestCase):
    """The data folder under the usual umask 022, fresh and as an earlier version left it."""

    def test_files_in_the_data_folder_are_the_users_alone(self):
        old_umask = os.umask(0o022)
        self.addCleanup(os.umask, old_umask)
        for case, earlier_mode in {"fresh": None, "left open by an earlier version": 0o755}.items():
            with self.subTest(case=case), tempfile.TemporaryDirectory() as data_home, Session() as session:
                folder = session.data_folder
                if earlier_mode:
                    os.makedirs(folder)
                    os.chmod(folder, earlier_mode)
                    with open(session.log_path, "w") as log:
                        log.write("[2024-01-01T00:00:00.000] Quitting\n")
                    os.chmod(session.log_path, 0o644)
                app = session.start_app("--hidden", env={"XDG_DATA_HOME": data_home})
                app.wait_for_log("Tray ready")
                session.dashboard.wait_for_request("/login/app.php")

                self.assertEqual(mode(folder), oct(0o700))
                for name in ("app.log", ".instance.lock", "zentrova_tray.ico"):
                    with self.subTest(name=name):
                        self.assertEqual(mode(os.path.join(folder, name)), oct(0o600))
                made_private = [line for line in app.log() if line.startswith("Made private: ")]
                expected = [f"Made private: {folder} (was 0755)", f"Made private: {session.log_path} (was 0644)"]
                self.assertEqual(made_private, expected if earlier_mode else [])
                # The browser keeps its storage in the data folder, none beside it in the data home.
                self.assertEqual(os.listdir(data_home), [])


if __name__ == "__main__":
    unittest.main()
