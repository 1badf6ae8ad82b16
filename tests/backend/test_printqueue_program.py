"""From lp to the dashboard: a document printed to the print queue (a private CUPS scheduler,
the queue added by tools/add-printer.sh, the real backend) is taken by the real program running
as the printing user and sent by the demo dashboard's sending page: a PDF as printed, with the
pages chosen, PostScript converted, and an XPS file copied into the spool folder as before. Runs
as root in a private mount namespace (tools/private-spool.sh), so the spool folder is a file
system of its own.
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
from printjobs import (RICH_LINK, make_documents, pdf_fonts, pdf_images, pdf_links, pdf_page_sizes,  # noqa: E402
                       pdf_page_text, rich_pages, rich_pdf)
from privatecups import PrivateScheduler, require_private_namespace  # noqa: E402
from xpsdocument import xps_document  # noqa: E402

BACKEND = os.environ.get("ZENTROVA_BACKEND", "")


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def text_of(pdf):
    return subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout


class TestPrintingToTheProgram(unittest.TestCase):
    def setUp(self):
        require_private_namespace()
        if not os.path.isfile(BACKEND):
            raise unittest.SkipTest("ZENTROVA_BACKEND must name the built backend (ctest sets it)")
        work = tempfile.mkdtemp(prefix="zentrova-documents-")
        self.addCleanup(subprocess.run, ["rm", "-rf", work])
        self.documents = make_documents(work)
        self.invoice = rich_pdf(os.path.join(work, "invoice.pdf"))

    def send(self, session, app, spool_file, start):
        """The upload that the job's spool file became, once the program is done with it."""
        app.wait_for_log(f"Deleted source: {spool_file}", timeout=60)
        upload = wait_until(lambda: session.dashboard.uploads()[start:], 30, "the sending page to send the file")[0]
        self.assertEqual((upload["name"], upload["type"]), ("document.pdf", "application/pdf"))
        self.assertIn(f"Found spool file: {spool_file}", app.log())
        return upload

    def print_and_send(self, cups, session, app, document, title, ending, *options):
        start = len(session.dashboard.uploads())
        job = cups.lp(document, "-t", title, *options)
        cups.wait_for_job_end(job)
        spool_file = os.path.join(SPOOL, f"{job}-{title.replace(' ', '_')}{ending}")
        return self.send(session, app, spool_file, start), spool_file

    def test_printed_documents_reach_the_sending_page_as_printed(self):
        with PrivateScheduler(BACKEND) as cups, Session() as session:
            cups.add_queue()
            session.dashboard.control({"autosend": True})
            app = session.start_app("--hidden")
            session.dashboard.wait_for_request("/login/app.php")
            printed = rich_pages()

            with self.subTest("a PDF, byte for byte as printed"):
                upload, spool_file = self.print_and_send(cups, session, app, self.invoice, "Invoice March", ".pdf")
                self.assertEqual(upload["sha256"], sha256_of(self.invoice))
                # Kept beside, as every job's PDF is.
                self.assertEqual(sha256_of(spool_file + ".pdf"), upload["sha256"])
                self.assertEqual(pdf_links(upload["stored"]), [RICH_LINK])

            with self.subTest("a PDF, pages 2 and 3"):
                upload, spool_file = self.print_and_send(cups, session, app, self.invoice, "Invoice pages", ".pdf",
                                                         "-P", "2-3")
                sent = upload["stored"]
                self.assertEqual(upload["sha256"], sha256_of(spool_file + ".pdf"))
                self.assertEqual(pdf_page_sizes(sent), [(595, 842), (612, 792)])
                for position, page in ((1, 2), (2, 3)):
                    text = pdf_page_text(sent, position)
                    for word in printed[page - 1]["words"]:
                        self.assertIn(word, text)
                    self.assertNotIn("Page1Marker", text)
                self.assertEqual(pdf_fonts(sent), [("DejaVuSans", True), ("DejaVuSerif", True)])
                self.assertEqual(pdf_images(sent), [])
                self.assertLessEqual(os.path.getsize(sent), 1.5 * os.path.getsize(self.invoice))

            with self.subTest("PostScript from an older application, converted"):
                upload, spool_file = self.print_and_send(cups, session, app, self.documents["ps"], "Old report", ".ps")
                self.assertEqual(upload["sha256"], sha256_of(spool_file + ".pdf"))
                self.assertIn("line 1: the quick brown fox", text_of(upload["stored"]))

            with self.subTest("an XPS file copied into the spool folder, converted"):
                start = len(session.dashboard.uploads())
                spool_file = os.path.join(SPOOL, "Statement.xps")
                with open(spool_file + ".part", "wb") as file:
                    file.write(xps_document(["Statement of accounts: all paid"]))
                os.rename(spool_file + ".part", spool_file)
                upload = self.send(session, app, spool_file, start)
                self.assertIn("Statement of accounts", text_of(upload["stored"]))


if __name__ == "__main__":
    unittest.main()
