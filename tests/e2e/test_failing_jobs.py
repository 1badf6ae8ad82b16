"""Jobs that cannot be converted, through the real program and the real Ghostscript: a job of
bytes that are no PostScript beside a good one, and a job whose second page has an error. The
good job goes at once; each failing job is told once, kept byte for byte, and tried again only
after growing waits.

The program watches the spool folder, this run's own (see harness.py). Each test removes what
it dropped.
"""

import os
import shutil
import time
import unittest

from harness import SPOOL, Session, SpoolTestCase, wait_until

GOOD = b"%!PS\n/Helvetica findfont 20 scalefont setfont 72 720 moveto (Good job) show showpage\n"
BROKEN = b"these bytes are no PostScript at all\n" * 20
SECOND_PAGE_FAILS = (b"%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                     b"72 720 moveto (Page one) show showpage\n"
                     b"72 720 moveto (Page two) show undefinedoperator showpage\n")
# At most this many tries in a failing job's first two minutes.
MOST_TRIES_IN_TWO_MINUTES = 8
TWO_MINUTES = 120.0


class TestFailingJobs(SpoolTestCase):
    def test_failing_jobs_are_told_kept_and_tried_sparingly(self):
        with Session() as session:
            session.dashboard.control({"autosend": True})
            app = session.start_app("--hidden")
            app.wait_for_log("PS: " + shutil.which("gs"))
            session.dashboard.wait_for_request("/login/app.php")

            broken = self.drop("11-Broken_job.ps", BROKEN)
            good = self.drop("12-Good_job.ps", GOOD)
            dropped = time.monotonic()
            with self.subTest("the good job goes at once"):
                app.wait_for_log(f"Deleted source: {good}", 30)
                wait_until(session.dashboard.uploads, 20, "the sending page to send the good job")
            with self.subTest("the broken job is told and kept"):
                app.wait_for_log("User told: Print job could not be converted: Broken job", 30)
                self.assertIn(f"The converter reported an error, its PDF is not used: {broken}.pdf", app.log())
                self.assertRegex("\n".join(app.log()),
                                 rf"Print job kept, tried again in 3 s or once its file changes \(failed 1 time\): "
                                 rf"{broken}")

            partial = self.drop("13-Two_pages.ps", SECOND_PAGE_FAILS)
            with self.subTest("a job whose second page fails is told and its bytes stay"):
                app.wait_for_log("User told: Print job could not be converted: Two pages", 30)
                log = app.log()
                self.assertNotIn(f"PDF ready: {partial}.pdf", log)
                self.assertTrue([m for m in log if m.startswith("gs stderr: ") and "Unrecoverable error" in m])
                with open(partial, "rb") as file:
                    self.assertEqual(file.read(), SECOND_PAGE_FAILS)
                self.assertFalse(os.path.exists(partial + ".pdf"))

            time.sleep(max(0.0, dropped + TWO_MINUTES - time.monotonic()))
            log = app.log()
            with self.subTest("the broken job is tried sparingly and told once"):
                tries = log.count(f"Found spool file: {broken}")
                self.assertGreaterEqual(tries, 4)
                self.assertLessEqual(tries, MOST_TRIES_IN_TWO_MINUTES)
                self.assertEqual(log.count("User told: Print job could not be converted: Broken job"), 1)
                self.assertNotIn(f"PDF ready: {broken}.pdf", log)
                with open(broken, "rb") as file:
                    self.assertEqual(file.read(), BROKEN)
            self.assertEqual(len(session.dashboard.uploads()), 1)


if __name__ == "__main__":
    unittest.main()
