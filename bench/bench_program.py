#!/usr/bin/env python3
"""The real program, measured from outside against floors measured in the same run.

  endtoend  A one-page print job, from appearing in the spool folder to the sending page holding
            it (the program deletes the spool file right after the script has answered), ten
            jobs one after another. From each job's total come off the poll wait (the job's
            appearance to its "Found spool file" entry), the converter's own time (the bare
            Ghostscript command on the same job) and the page load (a bare QtWebEngine view
            loading the same sending page): what is left is the program's own overhead.
  release   The next print job's way into the sending page once the page has sent the PDF it
            held: from the page's own send (its upload request, as the dashboard records it) to
            the waiting job's "Injecting PDF (" entry, 20 jobs for each way the demo dashboard
            sends: posting its form (a new page), and uploading from the page and then resetting
            its badge, emptying its file field or moving on with history.pushState (no new page).
            The form post's figure is the floor of the others.
  idle      Start-up, from starting the process to the login page's load event, against the
            bare view loading the same page (alternating, fresh profile each time); then the CPU
            time per minute of the whole process tree (browser processes included) with the login
            page loaded and no print jobs, and the tree's memory, against the bare view's.

Importing the harness runs the benchmark with a spool folder of its own, empty at the start (a
private mount namespace, tests/e2e/privatespool.py): no other program takes its jobs.

Usage: bench_program.py endtoend|release|idle
Environment: ZENTROVA_BINARY (the program), ZENTROVA_BAREVIEW (bench_bareview), and DISPLAY is
not needed: each run gets its own X server (tests/e2e/harness.py).
Prints result lines as the other benchmarks do (bench/benchsupport.h).
"""

import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

from harness import SPOOL, Session, spawn, stop_process, wait_until  # noqa: E402
from processes import process_tree  # noqa: E402,F401 - the other benchmarks take it from here

LOGIN_PATH = "/login/app.php"
SENDING_PATH = "/sending/app.php"
BAREVIEW = os.environ.get("ZENTROVA_BAREVIEW", "")


def row(stage, size, program, floor, ratio):
    print(f"row|{stage}|{size}|{program}|{floor}|{ratio}", flush=True)


def note(text):
    print(text, flush=True)


def ms(value):
    return f"{value:.0f} ms" if value >= 10 else f"{value:.1f} ms"


def ratio(program, floor):
    return f"{program / floor:.2f}x" if floor > 0 else "-"


def one_page_job():
    lines = "".join(f"50 {760 - 12 * n} moveto (Line {n + 1}: the quick brown fox jumps over the lazy dog.) show\n"
                    for n in range(60))
    return ("%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n/Helvetica findfont 11 scalefont setfont\n"
            f"%%Page: 1 1\n{lines}showpage\n%%EOF\n").encode()


# --- the process tree -------------------------------------------------------------------------

def thread_cpu(pids):
    """{(pid, tid): CPU time so far in ns} of every thread of these processes."""
    times = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                    times[(pid, task)] = int(schedstat.read().split()[0])
            except OSError:
                pass
    return times


class CpuMeter:
    """CPU time of a process tree, to the nanosecond, threads that come and go included: each
    thread counts from its first sighting (from zero when it came after the start) to its last,
    so a thread that ends loses at most one sampling interval."""

    def __init__(self, root):
        self.root = root
        self.first = thread_cpu(process_tree(root))
        self.last = dict(self.first)

    def sample(self):
        tree = process_tree(self.root)
        for key, value in thread_cpu(tree).items():
            self.first.setdefault(key, 0)
            self.last[key] = value
        return tree

    def seconds(self):
        return sum(self.last[key] - self.first[key] for key in self.last) / 1e9


def memory_mb(pids):
    """(RSS, PSS) of these processes together, in MB."""
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss / 1024, pss / 1024


def idle_cost(root, settle=10, window=60):
    """CPU percent of one core over the window, (RSS, PSS) at its end, and the process count."""
    time.sleep(settle)
    meter = CpuMeter(root)
    started = time.monotonic()
    while time.monotonic() - started < window:
        time.sleep(1)
        tree = meter.sample()
    elapsed = time.monotonic() - started
    return 100 * meter.seconds() / elapsed, memory_mb(tree), len(tree)


# --- the bare view ----------------------------------------------------------------------------

def start_bare_view(session, url, *extra):
    profile = tempfile.mkdtemp(prefix="zentrova-bareview-")
    process = spawn([BAREVIEW, profile, url, *extra], env=session.env(), stdout=subprocess.PIPE,
                    stderr=subprocess.DEVNULL, text=True)
    return process, profile


def bare_page_load(session, url, loads=10):
    process, profile = start_bare_view(session, url, "--loads", str(loads))
    output, _ = process.communicate(timeout=120)
    shutil.rmtree(profile, ignore_errors=True)
    match = re.search(r"loads ([0-9.]+)", output)
    if not match:
        raise SystemExit("the bare view did not report its page loads")
    return float(match.group(1))


def bare_ghostscript(job_path, runs=3):
    out = job_path + ".bare.pdf"
    arguments = ["gs", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-dEmbedAllFonts=true", f"-sOutputFile={out}",
                 job_path]
    subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       check=True)
        times.append((time.perf_counter() - started) * 1000)
    os.remove(out)
    return statistics.median(times)


# --- end to end -------------------------------------------------------------------------------

def log_entries(path):
    """[(time, message)] of the program's log, times as seconds since the epoch."""
    try:
        with open(path, encoding="utf-8") as log:
            text = log.read()
    except FileNotFoundError:
        return []
    entries = []
    for line in text.split("\n"):
        match = re.match(r"\[([^\]]+)\] (.*)", line)
        if match:
            stamp = datetime.datetime.strptime(match.group(1)[:26], "%Y-%m-%dT%H:%M:%S.%f")
            entries.append((stamp.timestamp(), match.group(2)))
    return entries


def endtoend(jobs=10):
    content = one_page_job()
    with Session() as session:
        work = tempfile.mkdtemp(prefix="zentrova-bench-")
        job = os.path.join(work, "job.ps")
        with open(job, "wb") as file:
            file.write(content)
        sending_page = f"https://{session.dashboard.host}{SENDING_PATH}"
        # Each PDF is sent, or the next job would wait for the user to send the one before.
        session.dashboard.control({"autosend": True})

        app = session.start_app()
        session.dashboard.wait_for_request(LOGIN_PATH)
        # Polling starts after the first scan; give it a tick.
        wait_until(lambda: any(m.startswith("PS: ") for m in app.log()), 30, "the converter lookup")
        time.sleep(4)

        results = []
        for number in range(1, jobs + 1):
            # The floors beside each job, so that both see the same moment of a shared machine.
            gs_ms = bare_ghostscript(job)
            load_ms = bare_page_load(session, sending_page, loads=3)
            name = f"bench-e2e-{os.getpid()}-{number}.ps"
            path = os.path.join(SPOOL, name)
            staged = os.path.join(SPOOL, name + ".part")
            with open(staged, "wb") as file:
                file.write(content)
            # Complete from the moment it carries a print job's name.
            os.rename(staged, path)
            appeared = time.time()
            app.wait_for_log(f"Deleted source: {path}", 60)
            entries = log_entries(session.log_path)

            def at(message):
                return [stamp for stamp, text in entries if text == message][-1]

            found = at(f"Found spool file: {path}")
            gs_exit = next(stamp for stamp, text in entries if stamp >= found and text.startswith("gs exit: "))
            ready = at(f"PDF ready: {path}.pdf")
            injecting = next(stamp for stamp, text in entries if stamp >= ready and text.startswith("Injecting PDF ("))
            deleted = at(f"Deleted source: {path}")
            results.append({"total": deleted - appeared, "poll": found - appeared, "convert": gs_exit - found,
                            "load": injecting - ready, "script": deleted - injecting, "handled": deleted - found,
                            "gs": gs_ms / 1000, "bare load": load_ms / 1000})
            try:
                os.remove(path + ".pdf")
            except OSError:
                pass
            # The next job comes at another point of the polling period.
            time.sleep(0.37 * (number % 5))
        shutil.rmtree(work, ignore_errors=True)

    def med(key):
        return statistics.median(r[key] for r in results) * 1000

    gs_ms, load_ms = med("gs"), med("bare load")
    overheads = [(r["handled"] - r["gs"] - r["bare load"]) * 1000 for r in results]
    size = f"1-page job x{jobs}"
    row("e2e conversion", size, ms(med("convert")), ms(gs_ms) + " bare gs", ratio(med("convert"), gs_ms))
    row("e2e sending page", size, ms(med("load")), ms(load_ms) + " bare view", ratio(med("load"), load_ms))
    row("e2e script+delete", size, ms(med("script")), "-", "-")
    row("e2e poll wait", size, ms(med("poll")), "0-3000 ms by design", "-")
    floor = med("poll") + gs_ms + load_ms
    row("e2e appear to held", size, ms(med("total")), ms(floor) + " poll+gs+load", ratio(med("total"), floor))
    row("e2e own overhead", size, ms(statistics.median(overheads)), "target < 100 ms", "-")


# --- the next job after a send ----------------------------------------------------------------

SEND_WAYS = ("form", "upload_reset_badge", "upload_clear_field", "upload_push_state")
WAITING = "Waiting for the sending page to be sent before handing over: "


def release_after_send(send_by, jobs=20):
    """Milliseconds from each send to the next job's injection, and to the page's release."""
    content = one_page_job()
    with Session() as session:
        # The bench presses Send, each time once the next job waits for the page.
        session.dashboard.control({"send_by": send_by, "send_clicks": 0})
        app = session.start_app("--hidden")
        session.dashboard.wait_for_request(LOGIN_PATH)
        app.wait_for_log("Tray ready")
        paths = []
        for number in range(jobs + 1):
            path = os.path.join(SPOOL, f"bench-release-{os.getpid()}-{number:02d}.ps")
            staged = path + ".part"
            with open(staged, "wb") as file:
                file.write(content)
            then = time.time() - 100 + number
            os.utime(staged, (then, then))
            os.rename(staged, path)
            paths.append(path)

        to_injection, to_release = [], []
        for number in range(1, jobs + 1):
            # Overlapping scans may hand their jobs to the page in another order than printed:
            # the bench sends as soon as the page holds one job and another waits.
            def page_held_and_one_waiting():
                log = app.log()
                injections = sum(line.startswith("Injecting PDF (") for line in log)
                waiting = sum(line.startswith(WAITING) for line in log) - (injections - 1)
                return injections == number and waiting >= 1

            try:
                wait_until(page_held_and_one_waiting, 120, "a job in the page and another waiting")
            except Exception:
                sys.stderr.write("\n".join(app.log()[-30:]) + "\n")
                raise
            uploads_before = len(session.dashboard.requests("/sending/upload"))
            session.dashboard.control({"send_clicks": number})
            sent = wait_until(lambda: session.dashboard.requests("/sending/upload")[uploads_before:], 30,
                              "the page's send")[0]["time"]
            wait_until(lambda: sum(line.startswith("Injecting PDF (") for line in app.log()) > number, 60,
                       "the next job's hand-over")
            entries = [(stamp, text) for stamp, text in log_entries(session.log_path) if stamp >= sent - 0.01]
            injected = next(stamp for stamp, text in entries if text.startswith("Injecting PDF ("))
            released = next(stamp for stamp, text in entries
                            if text.startswith("The sending page no longer holds the last PDF"))
            to_injection.append((injected - sent) * 1000)
            to_release.append((released - sent) * 1000)
        for path in paths:
            for leftover in (path, path + ".pdf"):
                if os.path.exists(leftover):
                    os.remove(leftover)
    return statistics.median(to_injection), statistics.median(to_release)


def release(jobs=20):
    figures = {send_by: release_after_send(send_by, jobs) for send_by in SEND_WAYS}
    size = f"1-page job x{jobs}"
    form_ms, form_release_ms = figures["form"]
    row("send to next injection, form post", size, ms(form_ms), "goal < 1500 ms", "-")
    for send_by in SEND_WAYS[1:]:
        injection_ms, release_ms = figures[send_by]
        row(f"send to next injection, {send_by}", size, ms(injection_ms), ms(form_ms) + " form post",
            ratio(injection_ms, form_ms))
    for send_by in SEND_WAYS:
        row(f"send to release, {send_by}", size, ms(figures[send_by][1]), "-", "-")


# --- start-up and idle ------------------------------------------------------------------------

def loaded_after(session, started, timeout=60):
    def find():
        return [event["time"] for event in session.dashboard.events("loaded")
                if event["path"] == LOGIN_PATH and event["time"] >= started]
    return wait_until(find, timeout, "the login page's load event")[0]


def idle(runs=9):
    with Session(dashboard_args=("--report-loads",)) as session:
        url = f"https://{session.dashboard.host}{LOGIN_PATH}"
        program_times, bare_times = [], []
        # A first start of each, untimed, so that neither pays for cold caches.
        for timed in [False] + [True] * runs:
            app_data = tempfile.mkdtemp(prefix="zentrova-bench-appdata-")
            started = time.time()
            app = session.start_app(env={"APPDATA": app_data})
            loaded = loaded_after(session, started)
            if timed:
                program_times.append((loaded - started) * 1000)
            app.stop()
            shutil.rmtree(app_data, ignore_errors=True)

            started = time.time()
            bare, profile = start_bare_view(session, url)
            loaded = loaded_after(session, started)
            if timed:
                bare_times.append((loaded - started) * 1000)
            stop_process(bare)
            shutil.rmtree(profile, ignore_errors=True)

        program_ms, bare_ms = statistics.median(program_times), statistics.median(bare_times)
        row("start-up to login page", f"median of {runs}", ms(program_ms), ms(bare_ms) + " bare view",
            ratio(program_ms, bare_ms))

        app_data = tempfile.mkdtemp(prefix="zentrova-bench-appdata-")
        started = time.time()
        app = session.start_app(env={"APPDATA": app_data})
        loaded_after(session, started)
        program_cpu, (program_rss, program_pss), program_count = idle_cost(app.process.pid)
        jobs_seen = [line for line in app.log() if line.startswith("Found spool file: ")]
        if jobs_seen:
            note(f"note: the idle figure is void: print jobs arrived meanwhile ({jobs_seen})")
        app.stop()
        shutil.rmtree(app_data, ignore_errors=True)

        started = time.time()
        bare, profile = start_bare_view(session, url)
        loaded_after(session, started)
        bare_cpu, (bare_rss, bare_pss), bare_count = idle_cost(bare.pid)
        stop_process(bare)
        shutil.rmtree(profile, ignore_errors=True)

    size = "60 s, login page"
    row("idle CPU (% of a core)", size, f"{program_cpu:.3f} %", f"{bare_cpu:.3f} % bare view", ratio(program_cpu, bare_cpu))
    row("idle RSS (process tree)", size, f"{program_rss:.0f} MB ({program_count} proc)",
        f"{bare_rss:.0f} MB ({bare_count} proc)", ratio(program_rss, bare_rss))
    row("idle PSS (process tree)", size, f"{program_pss:.0f} MB", f"{bare_pss:.0f} MB", ratio(program_pss, bare_pss))


if __name__ == "__main__":
    stages = {"endtoend": endtoend, "release": release, "idle": idle}
    if len(sys.argv) != 2 or sys.argv[1] not in stages:
        raise SystemExit(__doc__)
    if sys.argv[1] != "release" and (not BAREVIEW or not os.access(BAREVIEW, os.X_OK)):
        raise SystemExit("set ZENTROVA_BAREVIEW to the bench_bareview program")
    stages[sys.argv[1]]()
