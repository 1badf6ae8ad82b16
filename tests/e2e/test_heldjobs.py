"""Print jobs that cannot go at once through the real program: a signed-out dashboard and a spool
file that cannot be deleted. None is lost, none handed over twice.
"""

import datetime
import hashlib
import os
import subprocess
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


def logged_at(session, message):
    """The time the program wrote the message into its log first, by its own clock."""
    with open(session.log_path, encoding="utf-8") as log:
        for line in log:
            stamp, _, text = line.rstrip("\n").partition("] ")
            if text == message:
                return datetime.datetime.fromisoformat(stamp.lstrip("["))
    raise AssertionError(f"no log line {message!r}")


def wait_for_scans(session, count):
    """Waits until the program has begun this many scans of the spool folder from now on, each
    after the one before: a scan first takes up the wake file that a second start leaves (and
    shows the window). All but the last are over by then."""
    wake = os.path.join(session.data_folder, ".wake")
    for _ in range(count):
        open(wake, "w").close()
        wait_until(lambda: not os.path.exists(wake), 60, "the next scan")


class TestHeldJobs(SpoolTestCase):
    def test_a_signed_out_job_goes_once_the_user_signs_in_through_the_page(self):
        with Session() as session:
            session.dashboard.control({"require_signin": True, "autosend": True})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")

            job = self.drop("signed out.ps", TEXT_JOB)
            held = (f"Hand-over failed, job held back: {job} (signed out; try 1; next try once the user "
                    "signs in on the dashboard)")
            app.wait_for_log(held)
            self.assertTrue(os.path.exists(job))
            session.wait_for_window(timeout=10)
            log = app.log()
            self.assertIn("JS injection failed: ERR:Cannot set properties of null (setting 'files')", log)
            self.assertNotIn(f"Deleted source: {job}", log)

            session.dashboard.control({"autosignin": "alice"})
            upload = wait_until(session.dashboard.uploads, 60, "the job to be sent after signing in")[0]
            self.assertEqual(upload["sha256"], sha256_of(job + ".pdf"))
            app.wait_for_log(f"Deleted source: {job}", timeout=10)
            self.assertEqual(app.log().count(f"Found spool file: {job}"), 2)
            # Taken up again because the user signed in: it has no tries of its own meanwhile.
            self.assertLess(logged_at(session, f"Deleted source: {job}") - logged_at(session, held),
                            datetime.timedelta(seconds=60))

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
                wait_for_scans(session, 3)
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
