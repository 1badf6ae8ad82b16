"""A hidden program with nothing for its page lets the page's renderer go, and a print job still
arrives in the page as before; once the job has left the page and the window is hidden again,
the renderer goes again. Shown again, the page loads the dashboard's page the user was on, as
the dashboard sent it or moved it on: after a form's post, an upload from the page, a move to
another view, and on a sign-in page that a held job waits behind.
"""

import contextlib
import hashlib
import os
import sys
import time
import unittest

from harness import Session, SpoolTestCase, wait_until
from processes import process_tree

JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (JOB) show
showpage
"""
AT_REST = "Page at rest while out of sight, its renderer let go"
WOKEN = "Page woken, its document loaded again: "
# WebEngineBrowser::RestDelay, in seconds.
REST_DELAY = 3


def job_content(name):
    return JOB.replace(b"JOB", name.encode())


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def renderers(app):
    """The QtWebEngine renderer processes among the program's descendants."""
    found = []
    for pid in process_tree(app.process.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                # The engine's helpers rewrite their command line into one string.
                arguments = cmdline.read().replace(b"\0", b" ").split(b" ")
        except OSError:
            continue
        if b"--type=renderer" in arguments:
            found.append(pid)
    return found


def wait_for_rest(app, count, timeout=30):
    """Waits for the page's count-th rest, and for its renderer to be gone."""
    app.wait_for_log(AT_REST, timeout=timeout, count=count)
    wait_until(lambda: not renderers(app), timeout, "the renderer process to end")


def show_window(session):
    """Brings the window up as a second start does; the page then comes back."""
    second = session.start_app()
    second.wait(timeout=30)
    session.wait_for_window(timeout=30)


def loads_of(session, path):
    return [event for event in session.dashboard.events("loaded") if event["path"] == path]


def uploads_at_least(session, count):
    return lambda: (lambda uploads: uploads if len(uploads) >= count else None)(session.dashboard.uploads())


class TestPageAtRest(SpoolTestCase):
    @contextlib.contextmanager
    def log_on_failure(self, session):
        try:
            yield
        except BaseException:
            try:
                with open(session.log_path, encoding="utf-8") as log:
                    sys.stderr.write(log.read()[-8000:])
            except OSError:
                pass
            raise

    def test_a_hidden_idle_program_has_no_renderer_and_a_job_still_reaches_the_page(self):
        with Session() as session, self.log_on_failure(session):
            session.dashboard.control({"autosend": True})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")
            wait_until(lambda: renderers(app), 30, "the login page's renderer")
            wait_for_rest(app, 1)

            job = self.drop("at rest.ps", job_content("at rest"))
            upload = wait_until(uploads_at_least(session, 1), 60, "the job's upload")[0]
            self.assertEqual(upload["sha256"], sha256_of(job + ".pdf"))
            app.wait_for_log(f"Deleted source: {job}")
            self.assertEqual(len(session.dashboard.requests("/sending/app.php")), 1)

            # The window came up for the job; hidden again, the page rests again.
            window = session.wait_for_window(timeout=30)
            session.close_window(window.id)
            wait_for_rest(app, 2)
            self.assertEqual(len(session.dashboard.uploads()), 1)

    def test_a_minimised_window_keeps_its_page_as_the_user_left_it(self):
        with Session(window_manager=True) as session, self.log_on_failure(session):
            app = session.start_app()
            window = session.wait_for_window(timeout=30)
            session.dashboard.wait_for_request("/login/app.php")
            wait_until(lambda: renderers(app), 30, "the login page's renderer")
            session.minimise(window.id)
            wait_until(lambda: session.is_minimised(window.id), 10, "the window to be minimised")
            # Twice the time a hidden window's page waits before it rests.
            time.sleep(2 * REST_DELAY)
            self.assertNotIn(AT_REST, app.log())
            self.assertTrue(renderers(app))
            # Hidden, it rests.
            session.close_window(window.id)
            wait_for_rest(app, 1)

    def test_the_page_shown_again_is_the_one_the_dashboard_left_still_signed_in(self):
        # How each way of sending leaves the page, and what the page loads when woken: the
        # document it showed, but in place of a form's answer, which only sending the form again
        # would bring back, the page the form was sent from.
        cases = {
            "form": ("Page woken, the page its form was sent from loaded again: ", "/sending/app.php"),
            "upload_reset_badge": (WOKEN, "/sending/app.php"),
            "upload_push_state": (WOKEN, "/sending/sent"),
        }
        for send_by, (woken, path) in cases.items():
            self.remove_dropped()
            with self.subTest(send_by=send_by), Session() as session, self.log_on_failure(session):
                # Signed in once, through the page: the session is the profile's cookie alone.
                session.dashboard.control({"autosend": True, "send_by": send_by, "report_loads": True,
                                           "require_signin": True, "autosignin": "alice"})
                app = session.start_app("--hidden")
                wait_until(lambda: loads_of(session, "/sending/app.php"), 30, "the signed-in sending page")
                session.dashboard.control({"autosignin": None})
                wait_for_rest(app, 1)

                job = self.drop(f"{send_by}.ps", job_content(send_by))
                wait_until(uploads_at_least(session, 1), 60, "the job's upload")
                app.wait_for_log(f"Deleted source: {job}")
                window = session.wait_for_window(timeout=30)
                session.close_window(window.id)
                wait_for_rest(app, 2)
                events_before = len(session.dashboard.events())
                log_before = len(app.log())

                show_window(session)
                wait_until(lambda: [event for event in session.dashboard.events()[events_before:]
                                    if event["event"] == "loaded" and event["path"] == path],
                           30, f"the page to load {path} again")
                logged = app.log()[log_before:]
                self.assertIn(f"{woken}https://{session.dashboard.host}{path}", logged)
                self.assertFalse([line for line in logged if line.startswith("Page could not be loaded")], logged)
                wait_until(lambda: renderers(app), 30, "a renderer for the shown page")
                # Still signed in, and nothing was sent again.
                later = session.dashboard.events()[events_before:]
                self.assertFalse([event for event in later if event.get("path") == "/login/app.php"], later)
                self.assertFalse([event for event in later
                                  if event["event"] == "request" and event["method"] == "POST"], later)
                self.assertEqual(len(session.dashboard.uploads()), 1)

    def test_a_job_held_behind_the_sign_in_page_goes_once_the_user_signs_in_after_a_rest(self):
        with Session() as session, self.log_on_failure(session):
            session.dashboard.control({"require_signin": True, "autosend": True})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")
            job = self.drop("signed out.ps", job_content("signed out"))
            app.wait_for_log(f"Hand-over failed, job held back: {job} (signed out; try 1; next try once the "
                             "user signs in on the dashboard)")
            window = session.wait_for_window(timeout=30)
            session.close_window(window.id)
            wait_for_rest(app, 1)
            self.assertTrue(os.path.exists(job))

            # The sign-in page comes back with the window, and the user signs in there.
            session.dashboard.control({"autosignin": "alice"})
            show_window(session)
            upload = wait_until(uploads_at_least(session, 1), 60, "the job to be sent after signing in")[0]
            self.assertEqual(upload["sha256"], sha256_of(job + ".pdf"))
            app.wait_for_log(f"Deleted source: {job}")


if __name__ == "__main__":
    unittest.main()
