"""Faults on the print queue's way into the users' folders, each met at the same time on one
private CUPS scheduler whose retry interval is shortened and whose retry limit is low: the
faults last longer than the scheduler's retries would, yet no job is used up by a fault its
user or the administrator can fix. Each job waits in the scheduler with its reason in lpstat,
outlives a scheduler restart, and is delivered whole once its fault is gone (a user whom the
machine no longer knows is such a fault too); a job whose hold the scheduler refuses stays held
until released; other users' jobs keep printing; and no half-written file ever carries a job's
name. Runs as root in a private mount namespace (tools/private-spool.sh).
"""

import contextlib
import os
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from printjobs import incompressible_pdf, pdf_page_count, postscript, text_of
from privatecups import QUEUE, SPOOL_TOP, set_up_private_queue, wait_until

BACKEND = os.environ.get("ZENTROVA_BACKEND", "")
RETRY_LIMIT = 1
# More failed runs than the scheduler's retry limit allows, for every fault that can be fixed.
FAILED_RUNS_OUTLASTED = RETRY_LIMIT + 1
# The backend holds a job to the next full minute at least 30 s away.
HOLD_CYCLE = 95
# A queue's policy under which the scheduler refuses the backend's hold of its own job.
NO_HOLD_POLICY = ("<Policy zvnohold>", "<Limit Hold-Job>", "AuthType Default", "Require user zvnobody",
                  "Order deny,allow", "</Limit>", "<Limit All>", "Order deny,allow", "</Limit>", "</Policy>")


def folder_of(uid):
    return os.path.join(SPOOL_TOP, str(uid))


def make_folder(uid, owner=None):
    path = folder_of(uid)
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chown(path, owner if owner is not None else uid, uid)
    return path


def published(uid):
    try:
        return sorted(name for name in os.listdir(folder_of(uid)) if not name.startswith("."))
    except FileNotFoundError:
        return []


def unmounted(folder):
    """Takes the file system away from over the folder; false while something has it open."""
    result = subprocess.run(["umount", folder], capture_output=True, text=True)
    if result.returncode != 0 and "busy" not in result.stderr:
        raise AssertionError(f"umount {folder}: {result.stderr}")
    return result.returncode == 0


def process_state(pid):
    """The state letter of a process ("R", "S", "T"...), None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


class PublishedFileWatcher(threading.Thread):
    """Records the size of every file carrying a job's name, as often as it can, in all folders."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sizes = {}
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            for root, _, names in os.walk(SPOOL_TOP):
                for name in names:
                    if name.endswith((".ps", ".pdf")) and not name.startswith("."):
                        try:
                            size = os.stat(os.path.join(root, name)).st_size
                        except FileNotFoundError:
                            continue
                        self.sizes.setdefault(os.path.join(root, name), set()).add(size)
            time.sleep(0.005)

    def stop(self):
        self.stopping.set()
        self.join()


class TestBackendFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        set_up_private_queue(cls, BACKEND,
                             settings=("JobRetryInterval 2", f"JobRetryLimit {RETRY_LIMIT}", *NO_HOLD_POLICY))
        cls.work = tempfile.mkdtemp(prefix="zentrova-documents-")
        os.chmod(cls.work, 0o755)
        cls.addClassCleanup(subprocess.run, ["rm", "-rf", cls.work])

    def document(self, name, pages):
        path = os.path.join(self.work, name)
        with open(path, "wb") as file:
            file.write(postscript(pages))
        os.chmod(path, 0o644)
        return path

    def copying_process(self, folder):
        """The pid of this very scheduler's backend process that writes a file in folder, or None."""
        program = os.path.join(self.cups.folder, "bin", "backend", "zentrova")
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") != program:
                    continue
                targets = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
            except OSError:
                continue
            if any(target.startswith(folder + "/.") for target in targets):
                return int(pid)
        return None

    def scheduler_filter(self, name):
        """The pid of this very scheduler's filter name (run from its filter folder), or None."""
        program = os.path.realpath(os.path.join(self.cups.folder, "bin", "filter", name))
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                if parent == self.cups.process.pid and os.readlink(f"/proc/{pid}/exe") == program:
                    return int(pid)
            except (OSError, ValueError, IndexError):
                continue
        return None

    def failed_runs(self, job, reason):
        """How often the backend met the fault that the reason tells and left the job waiting."""
        return len(re.findall(rf"^E .*\[Job {job}\] .*{re.escape(reason)}.*; the job waits and is tried again",
                              self.cups.error_log(), re.M))

    def job_log(self, job):
        """The scheduler's log lines about the job, but its debugging ones: what befell it."""
        return "\n".join(line for line in self.cups.error_log().splitlines()
                         if f"[Job {job}] " in line and not line.startswith(("D ", "d ")))

    def job_status(self, job):
        """The job's status line in lpstat -l (empty when the job is not listed)."""
        listing = self.cups.run("lpstat", "-l", "-o", QUEUE).stdout
        match = re.search(rf"^{QUEUE}-{job}\s.*\n\s+Status: (.*)$", listing, re.M)
        return match.group(1) if match else ""

    def assert_delivered_whole(self, uid, job, source, raw, pages=None):
        names = [name for name in published(uid) if name.startswith(f"{job}-")]
        self.assertEqual(len(names), 1, f"{published(uid)}\n{self.cups.error_log()[-4000:]}")
        path = os.path.join(folder_of(uid), names[0])
        if pages:
            # The pages chosen of a PDF.
            self.assertEqual(pdf_page_count(path), pages)
        elif raw:
            with open(source, "rb") as sent, open(path, "rb") as got:
                self.assertEqual(got.read(), sent.read())
        else:
            # Filtered on the way, so not the same bytes: its last page arrived.
            with open(source, "rb") as file:
                pages = int(re.search(rb"%%Pages: (\d+)", file.read()).group(1))
            self.assertIn(f"Page {pages}, line 60", text_of(path))

    def test_each_fault_keeps_its_job_until_it_is_fixed_and_spares_the_other_users(self):
        names = ("zvfull", "zvfullpdf", "zvowner", "zvkilled", "zvgone", "zvfine")
        uid = {name: self.users.add(name) for name in names}
        # A full file system over the user's folder (1 MiB) against a job of about 6 MB, and
        # against a PDF of 0.7 MB whose two pages chosen (0.5 MB) are written while the copy is
        # still held.
        for user in ("zvfull", "zvfullpdf"):
            make_folder(uid[user])
            subprocess.run(["mount", "-t", "tmpfs", "-o", f"size=1m,mode=0700,uid={uid[user]},gid={uid[user]}",
                            "zentrova-full", folder_of(uid[user])], check=True)
            self.addCleanup(subprocess.run, ["umount", "-l", folder_of(uid[user])])
        # Folders owned by someone else.
        make_folder(uid["zvowner"], owner=uid["zvfine"])
        make_folder(uid["zvgone"], owner=uid["zvfine"])
        watcher = PublishedFileWatcher()
        watcher.start()
        self.addCleanup(watcher.stop)

        big = self.document("big.ps", 1100)
        # Long enough through the filters that the backend is still copying when it is killed.
        slow = self.document("slow.ps", 3000)
        small = self.document("small.ps", 1)
        images = incompressible_pdf(os.path.join(self.work, "images.pdf"), pages=3, kib_per_page=240)
        cases = {
            # user: (document, options, expected reason in lpstat while the fault lasts)
            "zvfull": (big, ("-o", "raw"), "No space left on device"),
            "zvfullpdf": (images, ("-P", "1-2"), "No space left on device"),
            "zvowner": (small, ("-o", "raw"), f"is owned by user id {uid['zvfine']}, not by its user"),
            "zvgone": (small, ("-o", "raw"), f"is owned by user id {uid['zvfine']}, not by its user"),
        }
        jobs = {user: self.cups.lp(document, "-t", user, *options, user=user)
                for user, (document, options, _) in cases.items()}

        # Killed while copying: the scheduler tries the job again; the temporary file stays behind.
        # The job's filter is stopped first, so that the copy cannot end, however slow this machine,
        # before the backend is killed.
        killed = self.cups.lp(slow, "-t", "killed", user="zvkilled")
        pstops = wait_until(lambda: self.scheduler_filter("pstops"), 120, "the killed job's filter to start",
                            interval=0.01)
        os.kill(pstops, signal.SIGSTOP)
        try:
            wait_until(lambda: process_state(pstops) in ("T", "Z", None), 30, "the filter to stop", interval=0.01)
            self.assertEqual(process_state(pstops), "T", "the filter ended before it was stopped: it proves nothing")
            wait_until(lambda: any(name.startswith(".") for name in os.listdir(folder_of(uid["zvkilled"])))
                       if os.path.isdir(folder_of(uid["zvkilled"])) else False, 120,
                       "the killed job's copy to start", interval=0.01)
            backend = self.copying_process(folder_of(uid["zvkilled"]))
            self.assertIsNotNone(backend, "the backend copying the job was not found")
            os.kill(backend, signal.SIGKILL)
        finally:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pstops, signal.SIGCONT)
        leftover = [name for name in os.listdir(folder_of(uid["zvkilled"])) if name.startswith(".")]
        self.assertTrue(leftover, "the killed copy's temporary file is left behind")
        self.cups.wait_for_job_end(killed, timeout=180)
        self.assertEqual(self.cups.job_state(killed), "completed")
        self.assert_delivered_whole(uid["zvkilled"], killed, slow, raw=False)
        self.assertIn(leftover[0], os.listdir(folder_of(uid["zvkilled"])), "a fresh leftover is kept for now")

        # Meanwhile the others' faults last: the jobs wait, held with their reasons.
        for user, (_, _, reason) in cases.items():
            with self.subTest("waiting", user=user):
                wait_until(lambda: self.cups.job_state(jobs[user]) == "pending-held", 60, f"{user}'s job held")
                self.assertIn(reason, self.job_status(jobs[user]))
                self.assertEqual(published(uid[user]), [])

        # A user who prints meanwhile is served at once.
        fine = self.cups.lp(small, "-t", "fine", "-o", "raw", user="zvfine")
        self.cups.wait_for_job_end(fine, timeout=60)
        self.assert_delivered_whole(uid["zvfine"], fine, small, raw=True)

        # A user whom the machine no longer knows (an account removed, a user directory out of
        # reach) is such a fault too.
        self.users.remove("zvgone")
        cases["zvgone"] = (small, ("-o", "raw"), "is not known on this machine")
        # Held across a scheduler restart, and tried again more often than the retry limit allows.
        self.cups.restart()
        waiting = ("zvfull", "zvfullpdf", "zvowner", "zvgone")

        def outlasted():
            for user in waiting:
                self.assertNotIn(self.cups.job_state(jobs[user]), ("completed", "canceled", "aborted"),
                                 self.job_log(jobs[user]))
            return all(self.failed_runs(jobs[user], cases[user][2]) >= FAILED_RUNS_OUTLASTED for user in waiting)

        wait_until(outlasted, HOLD_CYCLE * (FAILED_RUNS_OUTLASTED + 1), "the faults to outlast the retry limit",
                   interval=1)
        for user in waiting:
            with self.subTest("still waiting", user=user):
                self.assertEqual(self.cups.job_state(jobs[user]), "pending-held", self.job_log(jobs[user]))
                self.assertIn(cases[user][2], self.job_status(jobs[user]))

        # Fixed: the user frees space (the folder is large again), the administrator hands the folder back.
        # The small file system is busy while the scheduler's next try copies into it or the
        # watcher lists it; it is taken away once neither does.
        for user in ("zvfull", "zvfullpdf"):
            wait_until(lambda: unmounted(folder_of(uid[user])), HOLD_CYCLE, f"{user}'s small file system to be free",
                       interval=0.05)
        os.chown(folder_of(uid["zvowner"]), uid["zvowner"], uid["zvowner"])
        uid["zvgone"] = self.users.add("zvgone")
        make_folder(uid["zvgone"])
        for user in waiting:
            with self.subTest("delivered", user=user):
                self.cups.wait_for_job_end(jobs[user], timeout=HOLD_CYCLE + 30)
                self.assertEqual(self.cups.job_state(jobs[user]), "completed", self.job_log(jobs[user]))
                self.assert_delivered_whole(uid[user], jobs[user], cases[user][0], raw=True,
                                            pages=2 if user == "zvfullpdf" else None)

        watcher.stop()
        for path, sizes in watcher.sizes.items():
            with self.subTest("never seen incomplete", path=path):
                self.assertTrue(os.path.exists(path), f"{path} was published and went again")
                self.assertEqual(sizes, {os.path.getsize(path)})
        for user in ("zvfull", "zvfullpdf"):
            self.assertIn(os.path.join(folder_of(uid[user]), published(uid[user])[0]), watcher.sizes)

    def test_a_job_whose_hold_the_scheduler_refuses_waits_until_it_is_released(self):
        user = self.users.add("zvrefused")
        make_folder(user, owner=0)
        self.cups.run("lpadmin", "-p", QUEUE, "-o", "printer-op-policy=zvnohold")
        self.addCleanup(self.cups.run, "lpadmin", "-p", QUEUE, "-o", "printer-op-policy=authenticated")
        job = self.cups.lp(self.document("refused.ps", 1), "-t", "refused", "-o", "raw", user="zvrefused")
        # Held by the scheduler for good rather than for its retry interval, a limited number of times.
        wait_until(lambda: "Job held indefinitely" in self.job_log(job) or
                   self.cups.job_state(job) in ("completed", "canceled", "aborted"), 60, "the job to be held")
        self.assertEqual(self.cups.job_state(job), "pending-held", self.job_log(job))
        self.assertIn(f"The job could not be held for a while (Forbidden); it is held until released: lp -i {job} "
                      "-H resume", self.job_log(job))

        os.chown(folder_of(user), user, user)
        self.cups.run("lp", "-i", str(job), "-H", "resume")
        self.cups.wait_for_job_end(job)
        self.assertEqual(self.cups.job_state(job), "completed", self.job_log(job))
        self.assertEqual(published(user), [f"{job}-refused.ps"])

    def test_a_leftover_temporary_file_goes_with_the_users_next_job_once_an_hour_old(self):
        user = self.users.add("zvleft")
        folder = make_folder(user)
        hour = 3600
        cases = [
            # name, age in seconds, kept
            (".17-4242-0.tmp", 2 * hour, False),
            (".18-4243-1.tmp", hour // 2, True),
            (".notes.tmp", 2 * hour, True),
            (".19-4244-0.tmp.keep", 2 * hour, True),
            ("20-Report.ps", 2 * hour, True),
        ]
        for name, age, _ in cases:
            path = os.path.join(folder, name)
            with open(path, "w") as file:
                file.write("left over")
            os.chown(path, user, user)
            os.utime(path, (time.time() - age, time.time() - age))
        job = self.cups.lp(self.document("next.ps", 1), "-t", "next", "-o", "raw", user="zvleft")
        self.cups.wait_for_job_end(job)
        left = os.listdir(folder)
        for name, _, kept in cases:
            with self.subTest(name=name):
                self.assertEqual(name in left, kept, left)
        self.assertIn(f"{job}-next.ps", left)
        self.assertIn("Removed .17-4242-0.tmp, left over by an earlier copy", self.cups.error_log())


if __name__ == "__main__":
    unittest.main()
