"""The real program with a real notification area (trayer) and, where a test needs one, a window
manager (openbox); xdotool is the user's hands. One case puts a print job into the spool folder
(this run's own, see harness.py).
"""

import json
import os
import time
import unittest

from harness import Session, SpoolTestCase, wait_until

SCREEN = "1280x800"


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read().splitlines()
    except FileNotFoundError:
        return []


def is_running(pid):
    """A process that was killed but not yet reaped by whoever inherited it counts as gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def main_window(session):
    """The program's window on the screen, or None; its menus, tooltip and tray icon are smaller."""
    for window in session.program_windows():
        if window.width >= 400 and "Zentrova" in session.run("xprop", "-id", window.id, "WM_NAME"):
            return window.id
    return None


def is_up(session, window_id):
    """Mapped, not minimised, and the active window."""
    return (window_id in session.window_ids() and not session.is_minimised(window_id)
            and session.active_window() == window_id)


def tray_icon_centre(session):
    return wait_until(session.tray_icon, 20, "the icon in the tray").centre


class TestTray(SpoolTestCase):
    def private_tmp(self, session):
        """An environment whose temporary folder, where the icon's copy goes, is the test's own."""
        tmp = os.path.join(session.app_data, "tmp")
        os.makedirs(tmp, exist_ok=True)
        return {"TMPDIR": tmp}

    def exit_through_the_menu(self, session, app):
        session.click(*tray_icon_centre(session), button=3)
        menu = wait_until(session.popup, 20, "the tray menu")
        session.click(menu.x + menu.width // 2, menu.y + menu.height - 12)
        self.assertEqual(app.wait(10), 0)

    def test_tray_brings_the_window_up_and_exit_ends_the_program(self):
        with Session(screen=SCREEN, window_manager=True) as session:
            env = self.private_tmp(session)
            app = session.start_app("--hidden", env=env)
            app.wait_for_log("Tray ready")
            icon = tray_icon_centre(session)
            self.assertIsNone(main_window(session), "a hidden start shows no window")
            # In the user's own data folder: the temporary folder is shared by all users.
            copy = os.path.join(session.data_folder, "zentrova_tray.ico")
            self.assertTrue(os.path.isfile(copy) and os.path.getsize(copy) > 0)
            self.assertFalse(os.path.exists(os.path.join(env["TMPDIR"], "zentrova_tray.ico")))

            # Resting on the icon shows its tooltip.
            session.move_pointer(*icon)
            wait_until(session.popup, 20, "the icon's tooltip")
            session.move_pointer(600, 600)

            # A click brings the window up.
            session.click(*icon)
            window = wait_until(lambda: main_window(session), 20, "the window shown by a click")
            wait_until(lambda: is_up(session, window), 20, "the window up after a click")

            # So does a double click, on a minimised window too. Each click here comes longer after
            # the one before than a double click's interval, so none pairs with an earlier one; a
            # slower machine only makes the gap longer.
            session.minimise(window)
            time.sleep(0.6)
            session.click(*icon, repeat=2)
            wait_until(lambda: is_up(session, window), 20, "the window up after a double click")

            # A right click opens the menu; its first item, "Open Zentrova", restores the window.
            session.minimise(window)
            time.sleep(0.6)
            session.click(*icon, button=3)
            menu = wait_until(session.popup, 20, "the tray menu")
            self.assertFalse(is_up(session, window), "a right click alone leaves the window down")
            session.click(menu.x + menu.width // 2, menu.y + 12)
            wait_until(lambda: is_up(session, window), 20, "the window up after Open Zentrova")
            wait_until(lambda: not session.popup(), 20, "the menu closed")

            # Its last item, "Exit", ends the program at once with code 0 and lets go of the lock.
            self.exit_through_the_menu(session, app)
            self.assertEqual(app.log()[-1], "Quitting")
            self.assertFalse(os.path.exists(os.path.join(session.data_folder, ".instance.lock")))
            wait_until(lambda: session.tray_icon() is None, 20, "the icon gone from the tray")

            # The next start takes the lock and runs, rather than leaving a wake signal and ending.
            again = session.start_app("--hidden", env=env)
            again.wait_for_log("Tray ready", count=2)
            self.assertIsNone(again.process.poll())
            self.assertFalse(os.path.exists(os.path.join(session.data_folder, ".wake")))
            self.assertEqual(again.log().count("App starting (hidden/auto-start)"), 2)

    def test_without_a_tray_the_window_comes_up_even_in_a_hidden_start(self):
        with Session(screen=SCREEN, tray=False) as session:
            app = session.start_app("--hidden", env=self.private_tmp(session))
            app.wait_for_log("Tray setup failed: No system tray available")
            wait_until(lambda: main_window(session), 20, "the window shown instead of the tray")
            self.assertNotIn("Tray ready", app.log())
            self.assertIsNone(app.process.poll())

    def test_unwritable_temporary_folder_does_not_stop_the_tray(self):
        with Session(screen=SCREEN) as session:
            env = self.private_tmp(session)
            # A folder where the icon's copy should go: not even root can write that file.
            os.makedirs(os.path.join(env["TMPDIR"], "zentrova_tray.ico"))
            app = session.start_app("--hidden", env=env)
            app.wait_for_log("Tray ready")
            tray_icon_centre(session)
            self.assertFalse([line for line in app.log() if line.startswith("Tray setup failed")])
            self.assertIsNone(main_window(session))

    def test_exit_while_a_conversion_runs_leaves_the_job_for_the_next_start(self):
        folder, _ = self.fake_ghostscript()
        record = os.path.join(folder, "runs.jsonl")
        with Session(screen=SCREEN) as session:
            env = dict(self.private_tmp(session), PATH=folder + os.pathsep + os.environ["PATH"],
                       FAKECONVERTER_RECORD=record, FAKECONVERTER_PDF_BYTES="2000",
                       FAKECONVERTER_DELAY_MS="hang")
            job = self.drop(f"tray-exit-{os.getpid()}.ps", b"%!PS\nshowpage\n")

            # The first scan is still waiting for the converter when Exit is chosen.
            app = session.start_app("--hidden", env=env)
            app.wait_for_log(f"Found spool file: {job}")
            runs = wait_until(lambda: read_lines(record), 20, "the converter started")
            converter = json.loads(runs[0])["pid"]
            self.assertTrue(os.path.exists(f"/proc/{converter}"))
            self.exit_through_the_menu(session, app)

            self.assertEqual(app.log()[-1], "Quitting")
            wait_until(lambda: not is_running(converter), 10, "the converter ended with the program")
            self.assertTrue(os.path.exists(job), "the job stays for the next start")
            self.assertNotIn(f"Deleted source: {job}", app.log())

            # The next start takes the job up and finishes it once the page has sent it.
            env["FAKECONVERTER_DELAY_MS"] = "0"
            session.dashboard.control({"autosend": True})
            again = session.start_app("--hidden", env=env)
            again.wait_for_log(f"Deleted source: {job}", timeout=60)
            self.assertFalse(os.path.exists(job))
            self.assertEqual(again.log().count(f"Found spool file: {job}"), 2)
            self.assertIn(f"PDF ready: {job}.pdf", again.log())


if __name__ == "__main__":
    unittest.main()
