"""One instance per user: a second start of the real program leaves the wake signal and ends,
and the running instance brings its window up at its next scan."""

import os
import signal
import time
import unittest

from harness import Session

PAGE_AT_REST = "Page at rest while out of sight, its renderer let go"


class TestSingleInstance(unittest.TestCase):
    def start_hidden_and_settle(self, session):
        first = session.start_app("--hidden")
        session.dashboard.wait_for_request("/login/app.php")
        first.wait_for_log("Tray ready")
        # Past the first scan, so that from now on the wake file is found by a tick; and the hidden
        # page at rest, which it tells.
        first.wait_for_log(PAGE_AT_REST)
        time.sleep(1)
        self.assertEqual(session.window_ids(), [])
        return first

    def test_second_starts_leave_one_wake_file_and_end_without_a_word(self):
        with Session() as session:
            first = self.start_hidden_and_settle(session)
            wake = os.path.join(session.data_folder, ".wake")
            log_before = first.log()
            # Frozen, the first instance still holds its lock but cannot consume the wake file,
            # so what the second starts leave behind can be looked at.
            os.kill(first.process.pid, signal.SIGSTOP)
            try:
                for _ in range(3):
                    second = session.start_app()
                    started = time.monotonic()
                    self.assertEqual(second.wait(timeout=10), 0, second.output())
                    print(f"second start ended after {time.monotonic() - started:.2f} s")
                self.assertTrue(os.path.isfile(wake))
                self.assertEqual(os.path.getsize(wake), 0)
                self.assertEqual(first.log(), log_before, "a second start writes no log line")
                self.assertEqual(session.window_ids(), [])
            finally:
                os.kill(first.process.pid, signal.SIGCONT)

            session.wait_for_window(timeout=10)
            self.assertFalse(os.path.exists(wake))
            # The wake itself is not logged either: only that the window was asked up, and whether
            # it became the active one (and the hidden page's waking for it).
            told = [line for line in first.log() if not line.startswith("Page woken")]
            self.assertEqual([line for line in told if not line.startswith("Window ")], log_before)
            self.assertEqual(told[len(log_before)], "Window asked to come up")
            self.assertIsNone(first.process.poll())

    def test_a_wake_file_left_from_before_brings_up_a_hidden_start(self):
        with Session() as session:
            os.makedirs(session.data_folder, exist_ok=True)
            wake = os.path.join(session.data_folder, ".wake")
            open(wake, "w").close()
            app = session.start_app("--hidden")
            app.wait_for_log("Tray ready")
            session.wait_for_window(timeout=20)
            self.assertFalse(os.path.exists(wake))

    def test_a_killed_instance_does_not_stop_the_next_start(self):
        with Session() as session:
            first = session.start_app("--hidden")
            first.wait_for_log("Tray ready")
            os.kill(first.process.pid, signal.SIGKILL)
            first.process.wait(10)
            self.assertTrue(os.path.exists(os.path.join(session.data_folder, ".instance.lock")))

            second = session.start_app()
            second.wait_for_log("App starting (user launch)")
            session.wait_for_window(timeout=20)
            self.assertIsNone(second.process.poll())
            self.assertEqual(first.log().count("App starting (user launch)"), 1)


if __name__ == "__main__":
    unittest.main()
