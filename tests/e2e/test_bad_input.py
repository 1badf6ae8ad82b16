"""Bad input and faults, as one table run against the real program with real gs and the demo
dashboard. Every case ends with the job's fate:

  handed over   the dashboard's automatic Send receives the very bytes of the job's PDF, and the
                spool file is gone;
  kept          the job is not handed over, its spool file stays as it was, the log says why, and
                it is tried again;
  refused       the job is left where it is with one log entry that says so, not at every scan;

and then a good job goes all the way through, to show that the program still serves. All cases
run in one program start, one after another; the two jobs that never end by themselves (a loop,
and a flood of output) are dropped first and run beside the others until the converter's time
limit stops them, so their 30 seconds are paid once.
"""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import SPOOL, HarnessError, Session, SpoolTestCase, wait_until

GOOD_JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (A good job after a bad one) show
showpage
"""
THREE_PAGES = b"%!PS-Adobe-3.0\n%%Pages: 3\n" + b"".join(
    b"/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page %d of the report) show showpage\n" % page
    for page in (1, 2, 3))
# Cut inside the third page's string: gs reports an error after two whole pages.
TRUNCATED_JOB = THREE_PAGES[:THREE_PAGES.index(b"(Page 3") + 5]
LOOPING_JOB = b"%!PS\n{ 1 pop } loop\n"
# Floods both standard output and standard error for as long as it is let run.
PRINTING_JOB = (b"%!PS\n/err (%stderr) (w) file def\n/line (All work and no play makes a print job a dull job.\\n) def\n"
                b"{ line print err line writestring } loop\n")
# Keeps gs busy for a few seconds, then prints a page.
SLOW_JOB = (b"%!PS\n/start realtime def { realtime start sub 4000 gt { exit } if } loop\n"
            b"/Helvetica findfont 24 scalefont setfont 72 720 moveto (Slow) show showpage\n")
# A 200-byte job whose PDF takes some 440 KB: a page of noise that no compression shrinks.
LARGE_PDF_JOB = b"""%!PS
/s 3000 string def
/noise { 0 1 2999 { s exch rand -16 bitshift 255 and put } for s } def
72 72 translate 450 450 scale
1000 1000 8 [1000 0 0 -1000 0 1000] /noise load false 3 colorimage
showpage
"""


def temp_folder_job(action):
    """A job that tries the action on a file in the temporary folder and puts what came of it in
    the PDF's title: "REFUSED" when the converter would not let it."""
    return (b"%!PS\n{ " + action + b" } stopped { (REFUSED) } if\n"
            b"dup [ exch /Title exch /DOCINFO pdfmark\n"
            b"/Helvetica findfont 24 scalefont setfont 72 720 moveto show showpage\n")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def page_count(pdf):
    return int(re.search(rb"/Count (\d+)", pdf).group(1))


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM in /proc/{pid}/status")


class TestBadInputAndFaults(SpoolTestCase):
    def setUp(self):
        super().setUp()
        # The program's temporary folder, which the temporary-folder cases try to reach.
        self.temp = tempfile.mkdtemp(prefix="zentrova-badinput-tmp-")
        self.addCleanup(shutil.rmtree, self.temp, ignore_errors=True)
        # The user's runtime folder, as a desktop session has one (mkdtemp: the user's alone): the
        # conversions make their own folders there, so they go on when the data folder is
        # read-only (without one they go in the data folder).
        self.runtime = tempfile.mkdtemp(prefix="zentrova-badinput-runtime-")
        self.addCleanup(shutil.rmtree, self.runtime, ignore_errors=True)
        self.good_jobs = 0
        self.failed_hand_overs = []

    # The fates.

    def log_count(self, message):
        return self.app.log().count(message)

    def pdf_of(self, job):
        """The PDF the log names for the job's latest conversion (its name may be shortened)."""
        log = self.app.log()
        found = len(log) - 1 - log[::-1].index(f"Found spool file: {job}")
        stem = job[:len(SPOOL) + 1 + min(100, len(os.path.basename(job)) - 3)]
        for entry in log[found:]:
            if entry.startswith("PDF ready: " + stem):
                return entry[len("PDF ready: "):]
        raise AssertionError(f"no PDF ready for {job!r}")

    def uploads_of(self, pdf):
        return [upload for upload in self.session.dashboard.uploads() if upload["sha256"] == sha256(pdf)]

    def wait_for_upload(self, pdf, timeout, what):
        """The dashboard's automatic Send received these very bytes."""
        wait_until(lambda: self.uploads_of(pdf), timeout, what)

    def assert_handed_over(self, job, timeout=60):
        """Returns the PDF's bytes, as the dashboard received them."""
        try:
            self.app.wait_for_log(f"Deleted source: {job}", timeout)
        except HarnessError as failure:
            self.fail(f"{failure}; the log ends with: {self.app.log()[-12:]}")
        with open(self.pdf_of(job), "rb") as file:
            pdf = file.read()
        self.assertTrue(pdf.startswith(b"%PDF-"))
        self.wait_for_upload(pdf, 20, f"the upload of {job!r}")
        self.assertFalse(os.path.lexists(job))
        return pdf

    def assert_kept(self, job, content, reason, attempts=2, timeout=30):
        """Waits for the job to fail and be taken up again; then takes it away."""
        wait_until(lambda: self.log_count(f"Found spool file: {job}") >= attempts, timeout,
                   f"{attempts} attempts at {job!r}")
        log = self.app.log()
        self.assertIn(f"Conversion failed for: {job}", log)
        self.assertIn(reason, log[log.index(f"Found spool file: {job}"):])
        self.assertNotIn(f"Deleted source: {job}", log)
        with open(job, "rb") as file:
            self.assertEqual(file.read(), content)
        os.remove(job)

    def assert_refused(self, job, entry):
        """The entry is logged once and the job left; the good job that follows shows a later
        scan passing it over without another entry."""
        self.app.wait_for_log(entry)
        self.serves_next_job()
        log = self.app.log()
        self.assertEqual(log.count(entry), 1)
        self.assertFalse([line for line in log if line.startswith("Found spool file: ") and job in line])
        self.assertTrue(os.path.lexists(job))

    def serves_next_job(self):
        self.good_jobs += 1
        self.assert_handed_over(self.drop(f"good-{self.good_jobs}.ps", GOOD_JOB))

    # The table.

    def empty_file(self):
        job = self.drop("empty.ps", b"")
        self.assert_kept(job, b"", "Spool file is empty")

    def garbage_bytes(self):
        # gs gives up at once with an error, yet writes a PDF of one blank page: sent, it would
        # pass for what was printed. The job stays, its error in the log, and no PDF is left.
        job = self.drop("garbage.ps", bytes(range(256)) * 8)
        self.assert_kept_after_an_error(job, bytes(range(256)) * 8)

    def truncated_job(self):
        # gs stops at the cut with an error, yet the pages before it make a PDF: not the whole
        # job, so it goes nowhere and the job stays.
        job = self.drop("truncated.ps", TRUNCATED_JOB)
        self.assert_kept_after_an_error(job, TRUNCATED_JOB)

    def assert_kept_after_an_error(self, job, content):
        log_before = self.app.log()
        self.assert_kept(job, content, f"The converter reported an error, its PDF is not used: {job}.pdf")
        log = self.app.log()
        self.assertIn("gs exit: 1", log[log.index(f"Found spool file: {job}"):])
        self.assertNotIn(f"PDF ready: {job}.pdf", log)
        # The second attempt may still be converting: what it leaves counts once it has ended.
        wait_until(lambda: self.log_count(f"Conversion failed for: {job}") >= 2, 30,
                   f"the second attempt at {job!r} to end")
        self.assertFalse(os.path.exists(job + ".pdf"))
        self.assertEqual(len([line for line in log if line == f"User told: Print job could not be converted: "
                              f"{os.path.basename(job)[:-3]}"]), 1, log[len(log_before):])

    def name_of_255_bytes(self):
        # The longest name a file may have: the PDF's cannot be this name with ".pdf" appended.
        name = "long-" + "é" * 123 + "x.ps"
        self.assertEqual(len(name.encode()), 255)
        partial, job = os.path.join(SPOOL, "long.part"), os.path.join(SPOOL, name)
        with open(partial, "wb") as file:
            file.write(GOOD_JOB)
        os.rename(partial, job)
        self.dropped.append(job)
        self.assert_handed_over(job)
        pdf = self.pdf_of(job)
        self.assertEqual(os.path.dirname(pdf), SPOOL)
        self.assertTrue(pdf.endswith(".pdf"))
        os.remove(pdf)

    def name_with_a_newline(self):
        job = self.drop("two\nlines.ps", GOOD_JOB)
        self.assert_refused(job, f"Unusable spool file name, left in place: {SPOOL}/two\\x0alines.ps")

    def name_not_valid_utf8(self):
        # On this file system names are bytes: 0xff and 0xfe are no UTF-8 at all.
        job = self.drop("latin-\udcff\udcfe.ps", GOOD_JOB)
        self.assert_refused(job, f"Unusable spool file name, left in place: {SPOOL}/latin-\\xff\\xfe.ps")

    def removed_between_listing_and_conversion(self):
        # Both jobs reach the folder in one instant, so one scan lists both; the slow one, older,
        # goes first, and the other is removed while the scan is busy with it. The slow one comes
        # first: should a scan run between the two, it finds the slow one alone, and the other's
        # arrival waits for that scan to end, by when it is gone (only a regular tick falling in
        # that moment could still find it).
        slow_part, gone_part = os.path.join(SPOOL, "slow.part"), os.path.join(SPOOL, "gone.part")
        for path, content in ((slow_part, SLOW_JOB), (gone_part, GOOD_JOB)):
            with open(path, "wb") as file:
                file.write(content)
        then = time.time() - 60
        os.utime(slow_part, (then, then))
        slow, gone = os.path.join(SPOOL, "slow.ps"), os.path.join(SPOOL, "gone.ps")
        self.dropped += [slow, gone]
        os.rename(slow_part, slow)
        os.rename(gone_part, gone)
        self.app.wait_for_log(f"Found spool file: {slow}")
        os.remove(gone)
        self.assert_handed_over(slow)
        self.assertNotIn(f"Found spool file: {gone}", self.app.log())

    def spool_file_replaced_by_a_folder(self):
        # The sending page answers late, so the folder takes the file's place during the hand-over.
        self.session.dashboard.control({"delays": {"/sending/app.php": 3}})
        try:
            job = self.drop("replaced.ps", GOOD_JOB)
            self.app.wait_for_log(f"PDF ready: {job}.pdf")
            os.remove(job)
            os.mkdir(job)
            self.addCleanup(os.rmdir, job)
            with open(job + ".pdf", "rb") as file:
                pdf = file.read()
            self.wait_for_upload(pdf, 30, "the upload of the replaced job")
        finally:
            self.session.dashboard.control({"delays": {"/sending/app.php": 0}})
        self.serves_next_job()
        log = self.app.log()
        self.assertNotIn(f"Deleted source: {job}", log)
        self.assertEqual(log.count(f"Found spool file: {job}"), 1)
        self.assertEqual(len(self.uploads_of(pdf)), 1)
        self.assertTrue(os.path.isdir(job))

    def link_to_a_file_outside(self):
        # The user's own link is followed as the file it names; only the link goes afterwards.
        outside = os.path.join(self.temp, "outside.ps")
        with open(outside, "wb") as file:
            file.write(THREE_PAGES)
        job = os.path.join(SPOOL, "link.ps")
        os.symlink(outside, job)
        self.dropped.append(job)
        pdf = self.assert_handed_over(job)
        self.assertEqual(page_count(pdf), 3)
        with open(outside, "rb") as file:
            self.assertEqual(file.read(), THREE_PAGES)

    def reads_from_the_temporary_folder(self):
        secret = os.path.join(self.temp, "secret.txt")
        with open(secret, "w") as file:
            file.write("TOPSECRET-4711\n")
        job = self.drop("reads-temp.ps", temp_folder_job(b"(" + secret.encode() + b") (r) file 64 string readline pop"))
        pdf = self.assert_handed_over(job)
        self.assertIn(b"/Title(REFUSED)", pdf)
        self.assertNotIn(b"TOPSECRET", pdf)

    def writes_into_the_temporary_folder(self):
        written = os.path.join(self.temp, "written.txt")
        job = self.drop("writes-temp.ps", temp_folder_job(
            b"(" + written.encode() + b") (w) file dup (written by a print job) writestring closefile (WRITTEN)"))
        pdf = self.assert_handed_over(job)
        self.assertIn(b"/Title(REFUSED)", pdf)
        self.assertFalse(os.path.exists(written))

    def full_disk_for_the_pdf(self):
        # A small file system over the spool folder, nearly full: the job fits, its PDF does not.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "zentrova-full", SPOOL], check=True)
        try:
            filler = os.path.join(SPOOL, "filler")
            with open(filler, "wb") as file:
                file.write(b"\0" * 800_000)
            job = self.drop("large.ps", LARGE_PDF_JOB)
            self.app.wait_for_log(f"Conversion failed for: {job}", 60)
            log = self.app.log()
            self.assertIn(f"PDF is incomplete: {job}.pdf", log)
            self.assertNotIn(f"Deleted source: {job}", log)
            self.assertTrue(os.path.exists(job))
            # Room again: the same job goes through.
            os.remove(filler)
            self.assert_handed_over(job)
        finally:
            subprocess.run(["umount", "--lazy", SPOOL], check=True)

    def read_only_log_folder(self):
        folder = self.session.data_folder
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        try:
            subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)
            size = os.path.getsize(self.session.log_path)
            job = self.drop("unlogged.ps", GOOD_JOB)
            wait_until(lambda: not os.path.exists(job), 60, "the job to go through with no log")
            with open(job + ".pdf", "rb") as file:
                pdf = file.read()
            self.wait_for_upload(pdf, 20, "the upload of the unlogged job")
            self.assertEqual(os.path.getsize(self.session.log_path), size)
        finally:
            subprocess.run(["umount", folder], check=True)

    def dashboard_failing(self):
        """One job meets a 500, the next a closed connection; then the dashboard heals. Each is
        held back for 30 s, so their fate is looked at once the rest of the table has run."""
        self.failed_hand_overs = []
        try:
            for failure in (500, "close"):
                self.session.dashboard.control({"fail": {"/sending/app.php": failure}})
                job = self.drop(f"unsent-{failure}.ps", GOOD_JOB)
                self.app.wait_for_log(f"PDF ready: {job}.pdf")
                wait_until(lambda job=job: any(line.startswith(f"Hand-over failed, job held back: {job} ")
                                               for line in self.app.log()), 30, f"{job!r} held back")
                self.failed_hand_overs.append(job)
        finally:
            self.session.dashboard.control({"fail": {"/sending/app.php": None}})
        for job in self.failed_hand_overs:
            self.assertTrue(os.path.exists(job))
            self.assertNotIn(f"Deleted source: {job}", self.app.log())

    def failed_hand_overs_went_through(self):
        for job in self.failed_hand_overs:
            pdf = self.assert_handed_over(job, timeout=120)
            self.assertEqual(len(self.uploads_of(pdf)), 1)
            log = self.app.log()
            self.assertEqual(log.count(f"Found spool file: {job}"), 2)
            self.assertTrue(any(line.startswith("JS injection failed: ") for line in log))

    CASES = [
        ("the dashboard answering 500 and closing connections", dashboard_failing),
        ("an empty file", empty_file),
        ("garbage bytes", garbage_bytes),
        ("a truncated job", truncated_job),
        ("a name of 255 bytes", name_of_255_bytes),
        ("a name with a newline", name_with_a_newline),
        ("a name that is not UTF-8", name_not_valid_utf8),
        ("a file removed between listing and conversion", removed_between_listing_and_conversion),
        ("a spool file replaced by a folder", spool_file_replaced_by_a_folder),
        ("a link to a file outside the folder", link_to_a_file_outside),
        ("a job reading from the temporary folder", reads_from_the_temporary_folder),
        ("a job writing into the temporary folder", writes_into_the_temporary_folder),
        ("a full disk for the PDF", full_disk_for_the_pdf),
        # Held back for a minute, their next try comes while the table runs; it needs the log.
        ("... and the dashboard healed", failed_hand_overs_went_through),
        ("a read-only log folder", read_only_log_folder),
    ]

    def endless_jobs_kept(self, wait):
        """The endless jobs' fate, once each has been stopped and taken up again (at once when
        wait is false, and only for those that have); each is then taken away."""
        for job, content in list(self.endless.items()):
            if not wait and self.log_count(f"Found spool file: {job}") < 2:
                continue
            with self.subTest(f"a job that {'loops' if content == LOOPING_JOB else 'prints'} for ever"):
                del self.endless[job]
                self.assert_kept(job, content, "gs timed out", timeout=90)
                if content == PRINTING_JOB:
                    # Its output is neither kept in memory nor written whole into the log.
                    self.assertLess(peak_memory_kib(self.app.process.pid) - self.idle_memory, 150_000)
                    with open(self.session.log_path, "rb") as log:
                        self.assertLess(max(len(line) for line in log), 70_000)

    def test_each_bad_job_meets_its_fate_and_the_next_job_still_goes_through(self):
        with Session() as session:
            self.session = session
            session.dashboard.control({"autosend": True})
            self.app = session.start_app("--hidden", env={"TMPDIR": self.temp, "XDG_RUNTIME_DIR": self.runtime})
            self.app.wait_for_log("PS: " + shutil.which("gs"))
            # The first job also waits for the browser's first start, slow on a loaded machine.
            self.good_jobs += 1
            self.assert_handed_over(self.drop("good-1.ps", GOOD_JOB), timeout=120)

            # The jobs that never end run beside the table's first cases.
            self.idle_memory = peak_memory_kib(self.app.process.pid)
            self.endless = {self.drop("looping.ps", LOOPING_JOB): LOOPING_JOB,
                            self.drop("printing.ps", PRINTING_JOB): PRINTING_JOB}
            self.app.wait_for_log(f"Found spool file: {os.path.join(SPOOL, 'printing.ps')}")

            for name, case in self.CASES:
                with self.subTest(name):
                    case(self)
                    self.serves_next_job()
                self.endless_jobs_kept(wait=False)
            self.endless_jobs_kept(wait=True)
            self.serves_next_job()


if __name__ == "__main__":
    unittest.main()
