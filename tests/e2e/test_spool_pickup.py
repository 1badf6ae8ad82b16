"""A print job is picked up the moment it is complete, and never while it is still being written:
the real program and the real Ghostscript, with jobs written into the spool folder the ways
programs write them (renamed in, written in place and closed, streamed slowly, held open), PDF
jobs as well as PostScript ones.

The program watches the spool folder, this run's own (see harness.py). Each test removes what
it dropped.
"""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import ROOT, SPOOL, Session, SpoolTestCase, wait_until

PAGES = 12
STREAMED_SIZE = 20 * 1024 * 1024
PIECE = 1024 * 1024
# A piece every half second: 20 MB over 10 seconds.
PIECE_INTERVAL = 0.5
# The program's polling period and its limit for one conversion.
TICK = 3.0
# The program built with its ticks an hour apart: a job it takes up in a test's time came through
# the folder's events.
RARE_POLLING_BINARY = (os.environ.get("ZENTROVA_RAREPOLLING_BINARY")
                       or os.path.join(ROOT, "build", "tests", "e2e", "zentrova_rarepolling"))
CONVERSION_LIMIT = 30
STILL_WRITTEN = f"Spool file still being written after {CONVERSION_LIMIT} s, left until it is complete: "


def paged_job(size):
    """A PostScript job of PAGES pages, "Page n of 12" on each, padded with comments to the size."""
    head = f"%!PS-Adobe-3.0\n%%Pages: {PAGES}\n%%EndComments\n/Helvetica findfont 24 scalefont setfont\n".encode()
    padding_line = b"%" + b"x" * 126 + b"\n"
    per_page = (size - len(head)) // PAGES
    pages = []
    for number in range(1, PAGES + 1):
        page = f"%%Page: {number} {number}\n72 720 moveto (Page {number} of {PAGES}) show\nshowpage\n".encode()
        pages.append(padding_line * max(0, (per_page - len(page)) // len(padding_line)) + page)
    return head + b"".join(pages) + b"%%EOF\n"


def page_texts(pdf):
    """The text of each page of the PDF, as Ghostscript reads it."""
    result = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-sOutputFile=-", pdf],
                            capture_output=True, check=True)
    return result.stdout.decode().split()


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def ghostscript_pdf(content, read=read_bytes):
    """What Ghostscript alone makes of the job, as read from its PDF."""
    folder = tempfile.mkdtemp(prefix="zentrova-e2e-gs-")
    try:
        job, pdf = os.path.join(folder, "job.ps"), os.path.join(folder, "job.pdf")
        with open(job, "wb") as file:
            file.write(content)
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", f"-sOutputFile={pdf}", job],
                       check=True)
        return read(pdf)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def bare_ghostscript_pdf(content):
    """The page texts of what Ghostscript alone makes of the job."""
    return ghostscript_pdf(content, page_texts)


def write_slowly(path, content, pieces_at_once=PIECE, interval=PIECE_INTERVAL):
    """Writes the job in place, a piece at a time, as a program that streams its output does."""
    with open(path, "wb") as file:
        for start in range(0, len(content), pieces_at_once):
            file.write(content[start:start + pieces_at_once])
            file.flush()
            time.sleep(interval)


class TestSpoolPickup(SpoolTestCase):
    def start(self, session):
        session.dashboard.control({"autosend": True})
        app = session.start_app("--hidden")
        app.wait_for_log("PS: " + shutil.which("gs"))
        session.dashboard.wait_for_request("/login/app.php")
        return app

    def wait_for_scan(self, session):
        """Waits for a whole scan of the folder after this moment. Each scan takes the wake file away
        first and logs the jobs it takes before it waits for anything, so once the file is gone, a
        job that scan would take up again is in the log."""
        wake = os.path.join(session.data_folder, ".wake")
        with open(wake, "w"):
            pass
        wait_until(lambda: not os.path.exists(wake), 60, "a scan to take the wake file")

    def test_a_job_written_slowly_in_place_is_converted_once_and_whole(self):
        content = paged_job(STREAMED_SIZE)
        with Session() as session:
            app = self.start(session)
            path = os.path.join(SPOOL, "streamed.ps")
            self.dropped.append(path)
            write_slowly(path, content)
            app.wait_for_log(f"Deleted source: {path}", 60)

            log = app.log()
            self.assertEqual(log.count(f"Found spool file: {path}"), 1)
            self.assertEqual([m for m in log if m.startswith("Input file size: ")],
                             [f"Input file size: {len(content)} bytes"])
            self.assertEqual(len([m for m in log if m.startswith("Injecting PDF (")]), 1)
            wait_until(session.dashboard.uploads, 20, "the sending page to send the file")
            # A scan after the job's end does not take its file, nor its kept PDF, again.
            self.wait_for_scan(session)
            self.assertEqual(app.log().count(f"Found spool file: {path}"), 1)
            self.assertEqual(len(session.dashboard.uploads()), 1)
            self.assertEqual(page_texts(path + ".pdf"), bare_ghostscript_pdf(content))
            self.assertIn(f"Page {PAGES} of {PAGES}", " ".join(page_texts(path + ".pdf")))

    def test_a_complete_job_is_picked_up_without_waiting_for_a_tick(self):
        """With ticks an hour apart, only the folder's events can bring the job in: renamed in, or
        written in place and closed."""
        content = paged_job(64 * 1024)
        with Session(binary=RARE_POLLING_BINARY) as session:
            app = self.start(session)
            # The start's own scan may take a job dropped this early; the ones after it may not.
            first = self.drop("1-before.ps", content)
            app.wait_for_log(f"Deleted source: {first}", 60)
            for how in ("renamed in", "closed by its writer"):
                with self.subTest(how):
                    path = os.path.join(SPOOL, f"2-{how.replace(' ', '-')}.ps")
                    if how == "renamed in":
                        self.drop(os.path.basename(path), content)
                    else:
                        self.dropped.append(path)
                        with open(path, "wb") as file:
                            file.write(content)
                    app.wait_for_log(f"Deleted source: {path}", 60)
                    self.assertEqual(app.log().count(f"Found spool file: {path}"), 1)

    def test_a_writer_that_stalls_holds_its_job_back_and_shows_in_the_log_once(self):
        content = paged_job(256 * 1024)
        half = len(content) // 2
        with Session() as session:
            app = self.start(session)
            path = os.path.join(SPOOL, "stalled.ps")
            self.dropped.append(path)
            with open(path, "wb") as file:
                file.write(content[:half])
                file.flush()
                # Longer than the conversion limit, far longer than any quiet time.
                app.wait_for_log(STILL_WRITTEN + path, CONVERSION_LIMIT + 2 * TICK)
                self.wait_for_scan(session)
                self.assertNotIn(f"Found spool file: {path}", app.log())
                file.write(content[half:])
            app.wait_for_log(f"Deleted source: {path}", 60)

            log = app.log()
            self.assertEqual(log.count(STILL_WRITTEN + path), 1)
            self.assertEqual(log.count(f"Found spool file: {path}"), 1)
            self.assertIn(f"Input file size: {len(content)} bytes", log)
            self.assertEqual(page_texts(path + ".pdf"), bare_ghostscript_pdf(content))

    def test_a_pdf_job_goes_as_it_is_once_complete_and_a_broken_one_stays(self):
        pdf = ghostscript_pdf(paged_job(64 * 1024))
        with Session() as session:
            app = self.start(session)
            broken = self.drop("8-cut short.pdf", pdf[:len(pdf) // 2])
            for how in ("renamed in", "written in place"):
                with self.subTest(how):
                    uploads_before = len(session.dashboard.uploads())
                    path = os.path.join(SPOOL, f"9-{how.replace(' ', '-')}.pdf")
                    if how == "renamed in":
                        self.drop(os.path.basename(path), pdf)
                    else:
                        self.dropped.append(path)
                        write_slowly(path, pdf, pieces_at_once=len(pdf) // 3 + 1, interval=0.3)
                    app.wait_for_log(f"Deleted source: {path}", 30)
                    upload = wait_until(lambda: session.dashboard.uploads()[uploads_before:], 20,
                                        "the sending page to send the file")[0]
                    self.assertEqual((upload["size"], upload["sha256"]), (len(pdf), hashlib.sha256(pdf).hexdigest()))

                    log = app.log()
                    found = log.index(f"Found spool file: {path}")
                    self.assertEqual(log[found + 1:found + 3], [f"Input file size: {len(pdf)} bytes",
                                                                 f"PDF ready: {path}"])
                    self.assertEqual(log.count(f"Found spool file: {path}"), 1)
                    self.assertIn(f"Kept PDF job as: {path}.pdf", log)
                    self.assertFalse(os.path.exists(path))
                    with open(path + ".pdf", "rb") as kept:
                        self.assertEqual(kept.read(), pdf)
            # The kept PDF is no new job, and the broken one was told of and left as it was.
            self.wait_for_scan(session)
            log = app.log()
            self.assertFalse([m for m in log if m.startswith("Found spool file: ") and m.endswith(".pdf.pdf")])
            self.assertIn("PDF job is not a whole PDF (no \"%PDF-\" header or no \"%%EOF\" end marker): "
                          + broken, log)
            self.assertIn(f"Conversion failed for: {broken}", log)
            with open(broken, "rb") as file:
                self.assertEqual(file.read(), pdf[:len(pdf) // 2])


if __name__ == "__main__":
    unittest.main()
