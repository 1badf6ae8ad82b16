"""Print jobs that cannot go at once through the real program: a signed-out dashboard and a spool
file that cannot be deleted. None is lost, none handed over twice.
"""

import hashlib
import os
import subprocess
import time
import unittest

from harness import SPOOL, Session, SpoolTestCase, wait_until

TEXT_JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Held back, then sent) show
showpage
"""


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class TestHeldJobs(SpoolTestCase):
    def test_a_signed_out_job_goes_once_the_user_signs_in_through_the_page(self):
        with Session() as session:
            session.dashboard.control({"require_signin": True, "autosend": True})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")

            job = self.drop("signed out.ps", TEXT_JOB)
            app.wait_for_log(f"Hand-over failed, job held back: {job} (try 1 of 3; next try in 60 s or once "
                             "the dashboard is reached)")
            self.assertTrue(os.path.exists(job))
            session.wait_for_window(timeout=10)
            log = app.log()
            self.assertIn("JS injection failed: ERR:Cannot set properties of null (setting 'files')", log)
            self.assertNotIn(f"Deleted source: {job}", log)

            signed_in = time.monotonic()
            session.dashboard.control({"autosignin": "alice"})
            upload = wait_until(session.dashboard.uploads, 15, "the job to be sent after signing in")[0]
            self.assertLess(time.monotonic() - signed_in, 15)
            self.assertEqual(upload["sha256"], sha256_of(job + ".pdf"))
            app.wait_for_log(f"Deleted source: {job}", timeout=10)
            self.assertEqual(app.log().count(f"Found spool file: {job}"), 2)

    def test_an_undeletable_spool_file_is_handed_over_once_until_it_changes(self):
        with Session() as session:
            # The sending page takes its time, so the folder can be made read-only between the
            # conversion, which writes the PDF beside the job, and the deletion.
            session.dashboard.control({"autosend": True, "delays": {"/sending/app.php": 3}})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")
            job = self.drop("read only.ps", TEXT_JOB)
            app.wait_for_log(f"PDF ready: {job}.pdf")
            # Root ignores permission bits: the folder becomes a read-only mount in this test's
            # own namespace.
            subprocess.run(["mount", "--bind", SPOOL, SPOOL], check=True)
            try:
                subprocess.run(["mount", "-o", "remount,bind,ro", SPOOL], check=True)
                session.dashboard.control({"delays": {"/sending/app.php": 0}})
                app.wait_for_log(f"Spool file kept out of later scans while it stays unchanged: {job}")
                time.sleep(30)
                self.assertEqual(len(session.dashboard.uploads()), 1)
                self.assertEqual(len(session.dashboard.requests("/sending/app.php")), 1)
                log = app.log()
                self.assertEqual(log.count(f"Found spool file: {job}"), 1)
                self.assertEqual(len([line for line in log if line.startswith("Delete failed: ")]), 1)
            finally:
                subprocess.run(["umount", SPOOL], check=True)

            # Touched: a new job under the same name, which goes its whole road.
            os.utime(job)
            app.wait_for_log(f"Spool file changed since its job ended, taking it up as a new job: {job}")
            app.wait_for_log(f"Deleted source: {job}")
            wait_until(lambda: len(session.dashboard.uploads()) == 2, 20, "the new job's upload")
            self.assertEqual(app.log().count(f"Found spool file: {job}"), 2)

if __name__ == "__main__":
    unittest.main()
