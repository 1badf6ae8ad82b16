"""XPS print jobs through the real program on Linux: converted by xpstopdf (libgxps-utils, since
Debian packages no GhostXPS) and handed to the demo dashboard's sending page; damaged ones are
kept and tried again, with the converter's own report in the log, also when the converter reports
a page it could not draw and still exits with 0.

The program watches the machine-wide spool folder /var/spool/zentrova2, so these tests never run
beside other tests of the whole program (see CMakeLists.txt). Each test removes what it dropped.
"""

import hashlib
import os
import re
import shutil
import subprocess
import unittest

from harness import Session, SpoolTestCase, wait_until
from xpsdocument import xps_document, zip_without_document


def page_count(pdf_bytes):
    """Page objects in the PDF (cairo, which xpstopdf writes with, keeps them uncompressed)."""
    return len(re.findall(rb"/Type\s*/Page(?![a-zA-Z])", pdf_bytes))


def pdf_text(path):
    return subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-sOutputFile=-", path],
                          capture_output=True, text=True, timeout=60, check=True).stdout


class TestXpsJobs(SpoolTestCase):
    def test_xps_jobs_reach_the_dashboard_and_damaged_ones_stay(self):
        xpstopdf = shutil.which("xpstopdf")
        self.assertIsNotNone(xpstopdf, "xpstopdf (package libgxps-utils) is not installed")
        with Session() as session:
            session.dashboard.control({"autosend": True})
            app = session.start_app()
            app.wait_for_log("XPS: " + xpstopdf)
            session.dashboard.wait_for_request("/login/app.php")

            with self.subTest("damaged jobs stay and are tried again"):
                damaged = {"not a zip": self.drop("not a zip.xps", b"this is not an XPS document"),
                           "zip without a document": self.drop("no document.XPS", zip_without_document())}
                for name, job in damaged.items():
                    wait_until(lambda: app.log().count(f"Conversion failed for: {job}") >= 2, 30,
                               f"two failed attempts at the job {name!r}")
                    log = app.log()
                    found = log.index(f"Found spool file: {job}")
                    self.assertEqual(log[found + 1:found + 3], [f"Input file size: {os.path.getsize(job)} bytes",
                                                                 "gxps exit: 1"])
                    self.assertRegex(log[found + 3], r"^gxps stderr: Error creating XPS file: .+")
                    self.assertEqual(log[found + 4:found + 6], ["PDF file not created", f"Conversion failed for: {job}"])
                    self.assertTrue(os.path.exists(job))
                    self.assertFalse(os.path.exists(job + ".pdf"))
                    os.remove(job)

            with self.subTest("a document naming a font outside its package stays, its blank PDF unsent"):
                uploads_before = len(session.dashboard.uploads())
                font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                job = self.drop("font elsewhere.xps", xps_document(["Page one", "Page two"], font_uri=font))
                wait_until(lambda: app.log().count(f"Conversion failed for: {job}") >= 2, 30,
                           "two failed attempts at the job")
                log = app.log()
                found = log.index(f"Found spool file: {job}")
                self.assertEqual(log[found + 2], "gxps exit: 0")
                # The converter's report, a line for each page.
                self.assertRegex(log[found + 3], r"^gxps stderr: Error rendering page 1: .*DejaVuSans\.ttf")
                self.assertRegex(log[found + 4], r"^Error rendering page 2: .*DejaVuSans\.ttf")
                self.assertRegex(log[found + 5], rf"^PDF created: {re.escape(job)}\.pdf \(\d+ bytes\)$")
                self.assertEqual(log[found + 6:found + 8], [
                    f"The converter reported an error, its PDF is not used: {job}.pdf",
                    f"Conversion failed for: {job}"])
                self.assertTrue(os.path.exists(job))
                self.assertFalse(os.path.exists(job + ".pdf"))
                self.assertEqual(len(session.dashboard.uploads()), uploads_before)
                self.assertNotIn(f"PDF ready: {job}.pdf", log)
                os.remove(job)

            for pages in (["Quarterly report: 100% done & sent"], ["Page one", "Page two", "Page three"]):
                with self.subTest(f"{len(pages)} page(s)"):
                    uploads_before = len(session.dashboard.uploads())
                    document = xps_document(pages)
                    job = self.drop(f"Report of {len(pages)} page(s).xps", document)
                    app.wait_for_log(f"Deleted source: {job}")
                    upload = wait_until(lambda: session.dashboard.uploads()[uploads_before:], 20,
                                        "the sending page to send the file")[0]

                    with open(job + ".pdf", "rb") as pdf:
                        pdf_bytes = pdf.read()
                    self.assertTrue(pdf_bytes.startswith(b"%PDF-"))
                    self.assertEqual(page_count(pdf_bytes), len(pages))
                    self.assertIn(b"/Subtype /Image", pdf_bytes)
                    text = pdf_text(job + ".pdf")
                    for line in pages:
                        self.assertIn(line, text)
                    self.assertEqual((upload["name"], upload["type"], upload["size"], upload["sha256"]),
                                     ("document.pdf", "application/pdf", len(pdf_bytes),
                                      hashlib.sha256(pdf_bytes).hexdigest()))

                    log = app.log()
                    found = log.index(f"Found spool file: {job}")
                    self.assertEqual(log[found + 1:found + 5], [
                        f"Input file size: {len(document)} bytes",
                        "gxps exit: 0",
                        f"PDF created: {job}.pdf ({len(pdf_bytes)} bytes)",
                        f"PDF ready: {job}.pdf",
                    ])


if __name__ == "__main__":
    unittest.main()
