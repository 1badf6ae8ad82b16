"""The next print job reaches the sending page whatever way the dashboard sends the one before:
by posting its form (a new page), by uploading the file from the page and then resetting its
badge, emptying its file field or moving to another view with history.pushState, all with no new
document. A page that keeps everything after sending holds the next job, in sight, until the user
moves on in the dashboard.
"""

import contextlib
import hashlib
import os
import sys
import unittest

from harness import Session, SpoolTestCase, wait_until

JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (JOB) show
showpage
"""
WAITING = "Waiting for the sending page to be sent before handing over: "


def job_content(name):
    return JOB.replace(b"JOB", name.encode())


def uploads_at_least(session, count):
    return lambda: (lambda uploads: uploads if len(uploads) >= count else None)(session.dashboard.uploads())


class TestEveryWayOfSending(SpoolTestCase):
    @contextlib.contextmanager
    def log_on_failure(self, session):
        """The program's log on standard error when the block fails, for the run's record."""
        try:
            yield
        except BaseException:
            try:
                with open(session.log_path, encoding="utf-8") as log:
                    sys.stderr.write(log.read()[-8000:])
            except OSError:
                pass
            raise

    def sha256_of_pdfs(self, jobs):
        digests = []
        for job in jobs:
            with open(job + ".pdf", "rb") as pdf:
                digests.append(hashlib.sha256(pdf.read()).hexdigest())
        return digests

    def test_jobs_reach_the_page_once_each_in_order_however_the_page_sends(self):
        for send_by in ("form", "upload_reset_badge", "upload_clear_field", "upload_push_state"):
            # Each way with a spool folder of its own: a job one left behind is not the next's.
            self.remove_dropped()
            with self.subTest(send_by=send_by), Session() as session, self.log_on_failure(session):
                # Sending takes longer than a conversion, so jobs dropped together find a PDF in the page.
                session.dashboard.control({"autosend": True, "send_by": send_by,
                                           "delays": {"/sending/upload": 2}})
                app = session.start_app("--hidden")
                session.dashboard.wait_for_request("/login/app.php")
                app.wait_for_log("Tray ready")

                # One job, and another printed once the first has been sent.
                # A job ends (its spool file deleted) once the page has sent its PDF and let it go.
                first = self.drop(f"{send_by}-first.ps", job_content("first"))
                wait_until(uploads_at_least(session, 1), 60, "the first upload")
                app.wait_for_log(f"Deleted source: {first}")
                second = self.drop(f"{send_by}-second.ps", job_content("second"))
                wait_until(uploads_at_least(session, 2), 60, "the second upload")
                app.wait_for_log(f"Deleted source: {second}")
                # Then three at once, the oldest first.
                together = [self.drop(f"{send_by}-together-{n}.ps", job_content(f"together {n}"), age=10 - n)
                            for n in range(1, 4)]
                uploads = wait_until(uploads_at_least(session, 5), 90, "five uploads")

                jobs = [first, second, *together]
                for job in jobs:
                    app.wait_for_log(f"Deleted source: {job}")
                # Each job exactly once, its bytes unchanged, in the order printed.
                self.assertEqual([upload["sha256"] for upload in uploads], self.sha256_of_pdfs(jobs))
                self.assertEqual({upload["name"] for upload in uploads}, {"document.pdf"})
                # The page was loaded once per job, each time only after the PDF before was sent.
                road = [f"{request['method']} {request['path']}" for request in session.dashboard.requests()
                        if request["path"] in ("/sending/app.php", "/sending/upload")]
                self.assertEqual(road, ["GET /sending/app.php", "POST /sending/upload"] * 5)
                # A job printed after the page was sent finds it free; those dropped together wait.
                log = app.log()
                self.assertNotIn(WAITING + second + ".pdf", log)
                self.assertEqual([job for job in together if WAITING + job + ".pdf" in log], together[1:])

    def test_a_page_that_keeps_its_pdf_after_sending_holds_the_next_job_in_sight_until_the_user_moves_on(self):
        with Session() as session:
            session.dashboard.control({"autosend": True, "send_by": "upload_keep", "link_clicks": 0})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")
            app.wait_for_log("Tray ready")

            first = self.drop("kept-first.ps", job_content("first"))
            wait_until(uploads_at_least(session, 1), 60, "the first upload")
            window = session.wait_for_window()
            session.close_window(window.id)
            wait_until(lambda: not session.window_ids(), 20, "the window closed")

            second = self.drop("kept-second.ps", job_content("second"))
            app.wait_for_log(WAITING + second + ".pdf")
            # The waiting job brings the window up, and stays in the spool folder meanwhile.
            session.wait_for_window(timeout=20)
            self.assertEqual(len(session.dashboard.requests("/sending/app.php")), 1)
            self.assertEqual(len(session.dashboard.uploads()), 1)

            # The first job's PDF, sent but still shown, keeps its job open: its spool file stays.
            self.assertTrue(os.path.exists(first))

            # The user follows the page's own link: the first job ends, the next goes (and stays
            # in the page, which keeps it after sending too).
            session.dashboard.control({"link_clicks": 1})
            uploads = wait_until(uploads_at_least(session, 2), 60, "the second upload")
            app.wait_for_log(f"Deleted source: {first}")
            self.assertTrue(os.path.exists(second))
            self.assertEqual([upload["sha256"] for upload in uploads], self.sha256_of_pdfs([first, second]))


if __name__ == "__main__":
    unittest.main()
