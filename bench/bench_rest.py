#!/usr/bin/env python3
"""What a program that mostly waits costs a shared machine: the PSS of its whole process tree
(the program and QtWebEngine's helpers, /proc/<pid>/smaps_rollup) started hidden, after 60 s
idle, after print jobs sent and the window hidden again (60 s later), and with the window shown,
beside a bare QtWebEngine view showing the same page; and a job's road from the spool folder to
its "Injecting PDF (" entry from the hidden, idle program. Each figure for the program as it is
and for its build that keeps the page's renderer and draws through OpenGL
(ZENTROVA_KEEPRENDERER_BINARY, the program as it was before the page could rest), once for one user and once for ten users started at once,
each a local user of its own (existing only in this run's mount namespace) on a display of its own.

Goals: hidden idle at most 60 MB a user and at most half the bare view's; back to it within 60 s
after a job; the road at most 0.5 s slower than the program that keeps its renderer.

Usage: bench_rest.py [users...]   (default: 1 10)
Environment: ZENTROVA_BINARY, ZENTROVA_KEEPRENDERER_BINARY, ZENTROVA_BAREVIEW. Needs root (the
private spool folders and the local users).
Prints result lines as the other benchmarks do (bench/benchsupport.h).
"""

import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "backend"))

from bench_program import log_entries, one_page_job, process_tree, ratio, row, start_bare_view  # noqa: E402
from harness import SPOOL_TOP, App, Session, stop_process, wait_until  # noqa: E402
from privatecups import PrivateUsers  # noqa: E402

BINARY = os.environ.get("ZENTROVA_BINARY", "")
KEEPRENDERER = os.environ.get("ZENTROVA_KEEPRENDERER_BINARY", "")
BAREVIEW = os.environ.get("ZENTROVA_BAREVIEW", "")
AT_REST = "Page at rest while out of sight, its renderer let go"
IDLE = int(os.environ.get("ZENTROVA_REST_IDLE", "60"))
JOBS = int(os.environ.get("ZENTROVA_REST_JOBS", "3"))
SENDING_PATH = "/sending/app.php"


def note(text):
    print(f"note: {text}", flush=True)


def memory(pids):
    """(PSS, USS) of these processes together, in MB. A shared library's pages count in PSS by
    the share of every process on the machine that maps them, so PSS moves with whatever else
    runs; USS (the pages of these processes alone) does not."""
    pss = uss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        uss += int(line.split()[1])
        except OSError:
            pass
    return pss / 1024, uss / 1024


def mb(value):
    return f"{value[0]:.0f} MB (USS {value[1]:.0f} MB)"


def median_memory(values):
    values = list(values)
    return statistics.median(v[0] for v in values), statistics.median(v[1] for v in values)


class User:
    """One user's program: a display, a dashboard, a data folder and a spool folder of its own."""

    def __init__(self, binary, name, resting):
        self.resting = resting
        self.session = Session(binary=binary)
        self.uid = None
        self.name = name
        self.spool = None
        self.app = None
        self.home = None
        self.rests = 0

    def start(self, users):
        self.uid = users.add(self.name) if self.name else os.getuid()
        self.spool = os.path.join(SPOOL_TOP, str(self.uid))
        os.makedirs(self.spool, mode=0o700, exist_ok=True)
        if self.name:
            os.chown(self.spool, self.uid, self.uid)
        self.session.dashboard.control({"autosend": True})
        self.app = App(self.session, ["--hidden"], self.env(), user=self.name)
        self.session.apps.append(self.app)

    def env(self):
        """The session's environment, with a home and a runtime folder of the user's own."""
        if not self.name:
            return self.session.env()
        if not self.home:
            self.home = tempfile.mkdtemp(prefix=f"zentrova-{self.name}-")
            os.mkdir(os.path.join(self.home, "run"), 0o700)
            for folder in (self.home, os.path.join(self.home, "run")):
                os.chown(folder, self.uid, self.uid)
        return self.session.env({"HOME": self.home, "USER": self.name, "LOGNAME": self.name,
                                 "XDG_RUNTIME_DIR": os.path.join(self.home, "run")})

    def wait_until_started(self):
        self.session.dashboard.wait_for_request("/login/app.php", timeout=120)
        self.wait_for_rest()

    def wait_for_rest(self):
        """The page resting (the program that keeps its renderer: a short settle instead)."""
        if self.resting:
            self.rests += 1
            self.app.wait_for_log(AT_REST, timeout=120, count=self.rests)
        else:
            time.sleep(5)

    def memory(self):
        return memory(process_tree(self.app.process.pid))

    def send_job(self, number):
        """Drops a job and returns its road in ms: its arrival in the folder to "Injecting PDF ("."""
        name = f"job-{number}.ps"
        partial = os.path.join(self.spool, name + ".part")
        with open(partial, "wb") as file:
            file.write(one_page_job())
        if self.name:
            os.chown(partial, self.uid, self.uid)
        path = os.path.join(self.spool, name)
        dropped = time.time()
        os.rename(partial, path)
        injected = wait_until(lambda: [at for at, message in log_entries(self.session.log_path)
                                       if message.startswith("Injecting PDF (")][number:], 120,
                              "the job's hand-over")[0]
        self.app.wait_for_log(f"Deleted source: {path}", timeout=120)
        if os.path.exists(path + ".pdf"):
            os.remove(path + ".pdf")
        return (injected - dropped) * 1000

    def hide_window(self):
        window = self.session.wait_for_window(timeout=60)
        self.session.close_window(window.id)

    def show_window(self):
        second = App(self.session, [], self.env(), user=self.name)
        self.session.apps.append(second)
        second.wait(timeout=60)
        self.session.wait_for_window(timeout=60)

    def close(self):
        self.session.close()
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)


def in_parallel(users, method, *arguments):
    """Calls the method on every user at once; returns the answers in order, raises a failure."""
    answers = [None] * len(users)
    failures = []

    def run(index, user):
        try:
            answers[index] = getattr(user, method)(*arguments)
        except BaseException as failure:  # noqa: BLE001 - handed to the caller
            failures.append(failure)

    threads = [threading.Thread(target=run, args=(index, user)) for index, user in enumerate(users)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    return answers


def measure(binary, count, resting, users):
    """The program's figures with count users at once: PSS per user (median) at each point, and
    the road's median over every user's jobs."""
    names = [f"zrest{index}" for index in range(count)] if count > 1 else [None]
    people = [User(binary, name, resting) for name in names]
    try:
        for person in people:
            person.start(users)
        in_parallel(people, "wait_until_started")
        time.sleep(IDLE)
        idle = median_memory(person.memory() for person in people)

        roads = []
        for number in range(JOBS):
            roads.extend(in_parallel(people, "send_job", number))
            in_parallel(people, "hide_window")
            in_parallel(people, "wait_for_rest")
        time.sleep(IDLE)
        after = median_memory(person.memory() for person in people)

        in_parallel(people, "show_window")
        time.sleep(10)
        shown = median_memory(person.memory() for person in people)
        return idle, after, shown, statistics.median(roads)
    finally:
        for person in people:
            person.close()
        for name in names:
            if name:
                users.remove(name)


def bare_view_pss():
    with Session() as session:
        url = f"https://{session.dashboard.host}{SENDING_PATH}"
        bare, profile = start_bare_view(session, url)
        try:
            session.dashboard.wait_for_request(SENDING_PATH, timeout=60)
            time.sleep(IDLE)
            return memory(process_tree(bare.pid))
        finally:
            stop_process(bare)
            shutil.rmtree(profile, ignore_errors=True)


def main():
    for variable, program in (("ZENTROVA_BINARY", BINARY), ("ZENTROVA_KEEPRENDERER_BINARY", KEEPRENDERER),
                              ("ZENTROVA_BAREVIEW", BAREVIEW)):
        if not program or not os.access(program, os.X_OK):
            raise SystemExit(f"set {variable} to its program")
    counts = [int(argument) for argument in sys.argv[1:]] or [1, 10]
    bare = bare_view_pss()
    users = PrivateUsers()
    try:
        for count in counts:
            size = f"{count} user{'s' if count > 1 else ''}, a user"
            idle, after, shown, road = measure(BINARY, count, True, users)
            kept_idle, kept_after, kept_shown, kept_road = measure(KEEPRENDERER, count, False, users)
            row("hidden idle PSS (process tree)", f"{size}, {IDLE} s", f"{mb(idle)} (goal 60 MB, 0.5x)",
                f"{mb(bare)} bare view shown; {mb(kept_idle)} renderer kept", ratio(idle[0], bare[0]))
            row("hidden after jobs PSS", f"{size}, {IDLE} s after", f"{mb(after)} (goal: idle's)",
                f"{mb(kept_after)} renderer kept", ratio(after[0], idle[0]))
            row("shown PSS (process tree)", size, mb(shown), f"{mb(bare)} bare view; {mb(kept_shown)} renderer kept",
                ratio(shown[0], bare[0]))
            row("road, hidden idle: folder to \"Injecting PDF (\"", f"{size}, median of {JOBS * count}",
                f"{road:.0f} ms (goal +500 ms)", f"{kept_road:.0f} ms renderer kept",
                f"{road - kept_road:+.0f} ms")
    finally:
        users.close()


if __name__ == "__main__":
    main()
