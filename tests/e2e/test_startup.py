"""Start-up of the real program: the window, the hidden start, the start line and the login page."""

import os
import time
import unittest

from harness import SPOOL, Session, SpoolTestCase, wait_until


class TestStartup(SpoolTestCase):
    def test_a_normal_start_opens_the_window_centred_with_the_login_page(self):
        with Session(screen="1920x1080") as session:
            app = session.start_app()
            # Watch from the start: the window must come up once and stay the same window while
            # the dashboard's first page arrives, not be made anew (a visible flicker).
            ids_seen = []
            settled_at = None
            give_up_at = time.monotonic() + 30
            while settled_at is None or time.monotonic() < settled_at:
                self.assertLess(time.monotonic(), give_up_at, f"no window and login page: {app.output()}")
                for window_id in session.window_ids("Zentrova"):
                    if window_id not in ids_seen:
                        ids_seen.append(window_id)
                if settled_at is None and ids_seen and session.dashboard.requests("/login/app.php"):
                    settled_at = time.monotonic() + 3
            self.assertEqual(len(ids_seen), 1, ids_seen)

            window = session.wait_for_window("Zentrova")
            self.assertEqual(window.id, ids_seen[0])
            self.assertEqual((window.width, window.height), (1200, 720))
            self.assertEqual((window.x, window.y), ((1920 - 1200) // 2, (1080 - 720) // 2))

            login = session.dashboard.wait_for_request("/login/app.php")
            self.assertEqual(login["user_agent"], "Zentrova 2.0")
            app.wait_for_log("App starting (user launch)")
            self.assertEqual(app.log()[0], "App starting (user launch)")
            self.assertIsNone(app.process.poll())

    def test_a_hidden_start_shows_no_window_but_still_loads_the_login_page(self):
        # A name the first scan reports and leaves: its log line says the start has run through
        # to its end, the login page loaded.
        marker = self.drop("start\nmarker.ps", b"%!PS\n")
        with Session() as session:
            app = session.start_app("--verbose", "--hidden")
            login = session.dashboard.wait_for_request("/login/app.php")
            self.assertEqual(login["user_agent"], "Zentrova 2.0")
            app.wait_for_log(f"Unusable spool file name, left in place: {SPOOL}/start\\x0amarker.ps")
            self.assertTrue(os.path.exists(marker))
            self.assertEqual(session.windows("Zentrova"), [])
            self.assertEqual(app.log()[0], "App starting (hidden/auto-start)")
            self.assertIsNone(app.process.poll())

    def test_only_the_exact_argument_hides_the_window(self):
        with Session() as session:
            app = session.start_app("--Hidden", "-hidden")
            window = session.wait_for_window("Zentrova")
            self.assertEqual((window.width, window.height), (1200, 720))
            app.wait_for_log("App starting (user launch)")

    def test_the_window_is_centred_on_a_smaller_screen_too(self):
        with Session(screen="1024x600") as session:
            session.start_app()
            window = session.wait_for_window("Zentrova")
            self.assertEqual((window.width, window.height), (1200, 720))
            self.assertEqual((window.x, window.y), ((1024 - 1200) // 2, (600 - 720) // 2))

    def test_each_start_appends_its_start_line_to_the_same_log(self):
        with Session() as session:
            first = session.start_app("--hidden")
            first.wait_for_log("App starting (hidden/auto-start)")
            first.stop()
            second = session.start_app()
            second.wait_for_log("App starting (user launch)")
            starts = [line for line in second.log() if line.startswith("App starting")]
            self.assertEqual(starts, ["App starting (hidden/auto-start)", "App starting (user launch)"])

    def test_closing_the_window_hides_it_and_the_program_goes_on(self):
        with Session() as session:
            app = session.start_app()
            window = session.wait_for_window("Zentrova")
            session.dashboard.wait_for_request("/login/app.php")
            session.close_window(window.id)
            wait_until(lambda: not session.window_ids("Zentrova"), 10, "the window to go")
            # Started again, the program answers by bringing its window back: it was still running.
            second = session.start_app()
            self.assertEqual(second.process.wait(30), 0)
            session.wait_for_window("Zentrova")
            self.assertIsNone(app.process.poll())
            self.assertNotIn("Quitting", app.log())

    def test_a_dashboard_with_an_untrusted_certificate_is_not_shown(self):
        with Session() as session:
            # Routed to the dashboard as usual, but without leave to ignore its certificate.
            flags = f'--host-resolver-rules="MAP {session.dashboard.host} 127.0.0.1:{session.dashboard.port}"'
            app = session.start_app(env={"QTWEBENGINE_CHROMIUM_FLAGS": flags})
            session.wait_for_window("Zentrova")
            app.wait_for_log("App starting (user launch)")
            # The browser ends the connection in its handshake, before any request could be made.
            wait_until(lambda: session.dashboard.events("refused"), 60, "the browser to refuse the certificate")
            self.assertEqual(session.dashboard.requests("/login/app.php"), [])
            self.assertIsNone(app.process.poll())


if __name__ == "__main__":
    unittest.main()
