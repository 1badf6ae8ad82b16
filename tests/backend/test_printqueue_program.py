"""From lp to the dashboard: a document printed to the print queue (a private CUPS scheduler,
the queue added by tools/add-printer.sh, the real backend) is taken by the real program running
as the printing user, converted and sent by the demo dashboard's sending page. Runs as root in a
private mount namespace (tools/private-spool.sh), so the spool folder is a file system of its own.
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from harness import SPOOL, Session, wait_until  # noqa: E402
from printjobs import make_documents  # noqa: E402
from privatecups import PrivateScheduler, require_private_namespace  # noqa: E402

BACKEND = os.environ.get("ZENTROVA_BACKEND", "")


class TestPrintingToTheProgram(unittest.TestCase):
    def setUp(self):
        require_private_namespace()
        if not os.path.isfile(BACKEND):
            raise unittest.SkipTest("ZENTROVA_BACKEND must name the built backend (ctest sets it)")
        work = tempfile.mkdtemp(prefix="zentrova-documents-")
        self.addCleanup(subprocess.run, ["rm", "-rf", work])
        self.documents = make_documents(work)

    def test_a_printed_pdf_reaches_the_sending_page(self):
        with PrivateScheduler(BACKEND) as cups, Session() as session:
            cups.add_queue()
            session.dashboard.control({"autosend": True})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")

            job = cups.lp(self.documents["pdf"], "-t", "Invoice March")
            cups.wait_for_job_end(job)
            spool_file = os.path.join(SPOOL, f"{job}-Invoice_March.ps")
            app.wait_for_log(f"Deleted source: {spool_file}")
            upload = wait_until(session.dashboard.uploads, 20, "the sending page to send the file")[0]

            with open(spool_file + ".pdf", "rb") as pdf:
                pdf_bytes = pdf.read()
            self.assertEqual((upload["name"], upload["type"]), ("document.pdf", "application/pdf"))
            self.assertEqual((upload["size"], upload["sha256"]),
                             (len(pdf_bytes), hashlib.sha256(pdf_bytes).hexdigest()))
            # The document's text came through the queue and the conversion as text.
            text = subprocess.run(["pdftotext", spool_file + ".pdf", "-"], capture_output=True, text=True,
                                  check=True).stdout
            self.assertIn("line 1: the quick brown fox", text)
            self.assertIn(f"Found spool file: {spool_file}", app.log())


if __name__ == "__main__":
    unittest.main()
