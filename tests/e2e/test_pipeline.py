"""The whole road of a print job through the real program: the spool folder, the converter, the
demo dashboard's sending page and the window, as a user of the program would see it.

The program watches the spool folder, this run's own (see harness.py). Each test removes what
it dropped.
"""

import hashlib
import os
import shutil
import unittest

from harness import SPOOL_TOP, Session, SpoolTestCase, wait_until

TEXT_JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Quarterly report: 100% done & sent) show
showpage
"""
# Keeps Ghostscript busy until it is stopped: a converter that hangs.
ENDLESS_JOB = b"%!PS\n{ 1 pop } loop\n"


def converter_reading(path):
    """Whether a Ghostscript process has the file open."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if comm.read().strip() != "gs":
                    continue
            descriptors = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
        except OSError:
            continue
        if path in descriptors:
            return True
    return False


class TestPrintJobRoad(SpoolTestCase):
    def test_a_print_job_reaches_the_sending_page_in_a_hidden_start(self):
        with Session() as session:
            session.dashboard.control({"autosend": True})
            app = session.start_app("--hidden")
            app.wait_for_log("PS: " + shutil.which("gs"))
            session.dashboard.wait_for_request("/login/app.php")
            self.assertEqual(session.window_ids(), [])

            job = self.drop("Quarterly report & notes 100%.ps", TEXT_JOB)
            app.wait_for_log(f"Deleted source: {job}")
            upload = wait_until(session.dashboard.uploads, 20, "the sending page to send the file")[0]

            pdf_path = job + ".pdf"
            with open(pdf_path, "rb") as pdf:
                pdf_bytes = pdf.read()
            self.assertTrue(pdf_bytes.startswith(b"%PDF-"))
            self.assertEqual(upload["name"], "document.pdf")
            self.assertEqual(upload["type"], "application/pdf")
            self.assertEqual(upload["size"], len(pdf_bytes))
            self.assertEqual(upload["sha256"], hashlib.sha256(pdf_bytes).hexdigest())
            self.assertFalse(os.path.exists(job))
            session.wait_for_window(timeout=10)

            # Whether the window became the active one is told when the desktop has decided.
            log = [line for line in app.log() if not line.startswith(("Window became", "Window did not"))]
            found = log.index(f"Found spool file: {job}")
            base64_chars = 4 * ((len(pdf_bytes) + 2) // 3)
            self.assertEqual(log[found:found + 8], [
                f"Found spool file: {job}",
                f"Input file size: {len(TEXT_JOB)} bytes",
                "gs exit: 0",
                f"PDF created: {pdf_path} ({len(pdf_bytes)} bytes)",
                f"PDF ready: {pdf_path}",
                f"Injecting PDF ({len(pdf_bytes)} bytes, base64 {base64_chars} chars)",
                "Window asked to come up",
                f"Deleted source: {job}",
            ])
            self.assertEqual([request["user_agent"] for request in session.dashboard.requests("/sending/app.php")],
                             ["Zentrova 2.0"])


class TestJobsDroppedTogether(SpoolTestCase):
    def test_each_job_waits_for_the_one_before_it_to_be_sent_and_all_arrive_once(self):
        with Session() as session:
            # Sending takes longer than a conversion, so the later jobs find a PDF in the page.
            session.dashboard.control({"autosend": True, "delays": {"/sending/upload": 5}})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")
            app.wait_for_log("Tray ready")

            # In one instant, the oldest first; each names itself on its page, so each PDF differs.
            jobs = [self.drop(f"together-{n}.ps", TEXT_JOB.replace(b"Quarterly report", b"Report %d" % n),
                              age=10 - n)
                    for n in range(1, 4)]
            for job in jobs:
                app.wait_for_log(f"Deleted source: {job}", timeout=60)
            uploads = wait_until(lambda: (lambda u: u if len(u) >= 3 else None)(session.dashboard.uploads()), 20,
                                 "three uploads")

            pdfs = []
            for job in jobs:
                with open(job + ".pdf", "rb") as pdf:
                    pdfs.append(hashlib.sha256(pdf.read()).hexdigest())
            self.assertEqual(len(set(pdfs)), 3)
            # Each job exactly once, bytes identical, in the order the jobs were dropped.
            self.assertEqual([upload["sha256"] for upload in uploads], pdfs)
            # The sending page was loaded once per job, each time only after the PDF before had
            # been sent: none replaced another in the page.
            road = [f"{request['method']} {request['path']}" for request in session.dashboard.requests()
                    if request["path"].startswith("/sending/")]
            self.assertEqual(road, ["GET /sending/app.php", "POST /sending/upload"] * 3)
            log = app.log()
            waited = [job for job in jobs
                      if f"Waiting for the sending page to be sent before handing over: {job}.pdf" in log]
            self.assertEqual(waited, jobs[1:])


class TestJobsThatYieldNoPdf(SpoolTestCase):
    def test_a_job_without_pdf_stays_and_is_tried_at_every_scan_until_it_converts(self):
        folder, control = self.fake_ghostscript("FAKECONVERTER_STDERR=Unrecoverable error\n")
        with Session() as session:
            # Once converted, the job ends when the page has sent its PDF.
            session.dashboard.control({"autosend": True})
            app = session.start_app(env={"PATH": folder + os.pathsep + os.environ["PATH"],
                                         "FAKECONVERTER_CONTROL": control})
            app.wait_for_log(f"PS: {folder}/gs")
            job = self.drop("broken.ps", b"not really postscript")

            wait_until(lambda: app.log().count(f"Conversion failed for: {job}") >= 2, 20,
                       "two failed attempts")
            self.assertTrue(os.path.exists(job))
            log = app.log()
            found = log.index(f"Found spool file: {job}")
            self.assertEqual(log[found:found + 6], [
                f"Found spool file: {job}",
                "Input file size: 21 bytes",
                "gs exit: 0",
                "gs stderr: Unrecoverable error",
                "PDF file not created",
                f"Conversion failed for: {job}",
            ])

            # The converter works again: the same job now goes through.
            with open(control, "w") as file:
                file.write("FAKECONVERTER_PDF_BYTES=100\n")
            app.wait_for_log(f"Deleted source: {job}")
            self.assertFalse(os.path.exists(job))
            self.assertEqual(os.path.getsize(job + ".pdf"), 100)

    def test_a_hanging_conversion_is_stopped_and_other_jobs_go_on_meanwhile(self):
        with Session() as session:
            # Each PDF is sent, so the next job's hand-over need not wait for the user.
            session.dashboard.control({"autosend": True})
            app = session.start_app()
            app.wait_for_log("PS: " + shutil.which("gs"))
            # Polling starts only once the first scan has ended, so a job that scan took would
            # hold back every tick. A job that has gone all the way shows that scan is over.
            first = self.drop("first.ps", TEXT_JOB)
            app.wait_for_log(f"Deleted source: {first}")
            endless = self.drop("endless.ps", ENDLESS_JOB, age=60)
            app.wait_for_log(f"Found spool file: {endless}")
            # Once the converter reads it, the job is put aside until this conversion has ended,
            # so that no later scan's attempt at it can write an output meanwhile.
            wait_until(lambda: converter_reading(endless), 30, "the converter to read the endless job")
            aside = os.path.join(SPOOL_TOP, "endless.ps")
            os.rename(endless, aside)
            self.addCleanup(lambda: os.path.exists(aside) and os.remove(aside))

            # The scan busy with the endless job does not hold back the next tick's.
            quick = self.drop("quick.ps", TEXT_JOB)
            app.wait_for_log(f"Deleted source: {quick}", timeout=60)
            app.wait_for_log("gs timed out", timeout=45)
            app.wait_for_log(f"Conversion failed for: {endless}")
            log = app.log()
            # Taken up while the endless job was still converting (on a loaded machine the quick
            # job's own conversion may end later, so only its start is compared).
            self.assertLess(log.index(f"Found spool file: {quick}"), log.index(f"Conversion failed for: {endless}"))
            self.assertFalse(os.path.exists(endless + ".pdf"), "a stopped conversion leaves no output")
            # Back in the folder, it is taken up again by a later scan.
            os.rename(aside, endless)
            wait_until(lambda: app.log().count(f"Found spool file: {endless}") >= 2, 20, "a second attempt")


if __name__ == "__main__":
    unittest.main()
