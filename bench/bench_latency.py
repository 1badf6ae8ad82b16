#!/usr/bin/env python3
"""A print job's latency: from lp (through a private CUPS scheduler, the real backend and the
queue of tools/add-printer.sh) to the program's "Injecting PDF (" entry, when the PDF goes into
the sending page; one-page jobs one after another. Beside each job, in the same run, its floor:
the print queue alone (lp to the job file in the spool folder), the bare Ghostscript command on
that file and a bare QtWebEngine view loading the same sending page. What the program adds on
top is its pickup (the job file's appearance to its "Found spool file" entry) and its own work.

Runs as root in a private mount namespace with a spool folder of its own (bench/run.sh starts it
through tools/private-spool.sh), so neither the machine's scheduler nor its spool folders are
touched.

Usage: tools/private-spool.sh bench_latency.py [jobs]
Environment: ZENTROVA_BACKEND (the built backend), ZENTROVA_BINARY (the program),
ZENTROVA_BAREVIEW (bench_bareview).
Prints result lines as the other benchmarks do (bench/benchsupport.h).
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "backend"))

from bench_printqueue import built_backend  # noqa: E402
from bench_program import SENDING_PATH, bare_ghostscript, bare_page_load, log_entries, ms, ratio, row  # noqa: E402
from harness import SPOOL, Session, wait_until  # noqa: E402
from printjobs import postscript  # noqa: E402
from privatecups import PrivateScheduler  # noqa: E402


def wait_for_job_file(job, timeout=120):
    """The job's file in the spool folder, and when it was first seen there."""
    prefix = f"{job}-"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            names = [name for name in os.listdir(SPOOL) if name.startswith(prefix) and name.endswith(".ps")]
        except FileNotFoundError:
            names = []
        if names:
            return os.path.join(SPOOL, names[0]), time.time()
        time.sleep(0.001)
    raise SystemExit(f"job {job} never arrived")


def one_job(cups, session, app, document, copy):
    started = time.time()
    job = cups.lp(document, "-t", "latency")
    path, arrived = wait_for_job_file(job)
    # For the bare converter; the program takes the file away soon.
    try:
        shutil.copyfile(path, copy)
    except OSError:
        pass
    app.wait_for_log(f"Deleted source: {path}", 60)
    cups.wait_for_job_end(job)
    entries = log_entries(session.log_path)
    found = [stamp for stamp, text in entries if text == f"Found spool file: {path}"][-1]
    injecting = next(stamp for stamp, text in entries if stamp >= found and text.startswith("Injecting PDF ("))
    try:
        os.remove(path + ".pdf")
    except OSError:
        pass
    return {"total": injecting - started, "queue": arrived - started, "pickup": found - arrived}


def main():
    jobs = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    backend = built_backend()
    work = tempfile.mkdtemp(prefix="zentrova-bench-latency-")
    try:
        os.chmod(work, 0o755)
        document = os.path.join(work, "1.ps")
        with open(document, "wb") as file:
            file.write(postscript(1))
        copy = os.path.join(work, "job.ps")
        with PrivateScheduler(backend) as cups, Session() as session:
            cups.add_queue()
            sending_page = f"https://{session.dashboard.host}{SENDING_PATH}"
            # Each PDF is sent, or the next job would wait for the user to send the one before.
            session.dashboard.control({"autosend": True})
            app = session.start_app()
            wait_until(lambda: any(m.startswith("PS: ") for m in app.log()), 30, "the converter lookup")
            # Polling starts after the first scan; the filters' and the page's first start.
            time.sleep(4)
            one_job(cups, session, app, document, copy)

            results = []
            for number in range(jobs):
                result = one_job(cups, session, app, document, copy)
                # The floors beside each job, so that both see the same moment of a shared machine.
                result["gs"] = bare_ghostscript(copy, runs=1) / 1000
                result["load"] = bare_page_load(session, sending_page, loads=1) / 1000
                result["floor"] = result["queue"] + result["gs"] + result["load"]
                results.append(result)
                # The next job comes at another point of the polling period.
                time.sleep(0.37 * (number % 5))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def med(key):
        return statistics.median(r[key] for r in results) * 1000

    size = f"1-page job x{jobs}"
    row("latency lp to PDF in page", size, ms(med("total")), ms(med("floor")) + " queue+gs+load",
        ratio(med("total"), med("floor")))
    row("latency pickup (file to found)", size, ms(med("pickup")), "0 ms", "-")
    row("latency parts of the floor", size, f"queue {ms(med('queue'))}",
        f"gs {ms(med('gs'))}, load {ms(med('load'))}", "-")


if __name__ == "__main__":
    main()
