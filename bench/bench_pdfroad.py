#!/usr/bin/env python3
"""A printed PDF's way into the sending page: from lp (through a private CUPS scheduler, the real
backend and a queue added by tools/add-printer.sh) to the program's "Injecting PDF (" entry, for
PDFs of 1, 4 and 20 pages drawn as desktop applications draw them (tests/backend/printjobs.py).

  before  the queue with the earlier printer description (tests/packaging/postscript-queue.ppd):
          the scheduler turns the PDF into PostScript and the program converts it back
  after   the queue as tools/add-printer.sh adds it now: the PDF goes through as printed

Beside them, in the same run, the floor: the scheduler's own road for a PDF to a backend that
only copies it into a folder (a queue with the same printer description, a two-line backend),
plus a bare QtWebEngine view loading the same sending page.

Runs as root in a private mount namespace with a spool folder of its own (bench/run.sh starts it
through tools/private-spool.sh), so neither the machine's scheduler nor its spool folders are
touched.

Usage: tools/private-spool.sh bench_pdfroad.py [runs] [roads...]   roads: before after (default both)
Environment: ZENTROVA_BACKEND (the built backend), ZENTROVA_BINARY (the program),
ZENTROVA_BAREVIEW (bench_bareview).
Prints result lines as the other benchmarks do (bench/benchsupport.h).
"""

import os
import re
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "backend"))

from bench_printqueue import built_backend  # noqa: E402
from bench_program import SENDING_PATH, bare_page_load, log_entries, ms, ratio, row  # noqa: E402
from harness import SPOOL, Session, wait_until  # noqa: E402
from printjobs import rich_pdf  # noqa: E402
from privatecups import PrivateScheduler  # noqa: E402

PAGES = (1, 4, 20)
EARLIER_DESCRIPTION = os.path.join(ROOT, "tests", "packaging", "postscript-queue.ppd")
FLOOR_QUEUE = "CopyOnly"
# The floor's backend: the job, as the scheduler hands it over, copied into a folder and named
# once complete, as the real backend does.
COPY_BACKEND = """#!/bin/sh
[ $# -ge 5 ] || exit 0
cat ${6:+"$6"} >"$ZENTROVA_FLOOR/.$1" && mv "$ZENTROVA_FLOOR/.$1" "$ZENTROVA_FLOOR/$1.pdf"
"""


def wait_for_file(folder, prefix, timeout=120):
    """The file whose name starts with prefix and does not start with ".", once it is there."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            names = [name for name in os.listdir(folder) if name.startswith(prefix)]
        except FileNotFoundError:
            names = []
        if names:
            return os.path.join(folder, names[0])
        time.sleep(0.001)
    raise SystemExit(f"{prefix} never arrived in {folder}")


def lp(cups, queue, document):
    output = cups.run("lp", "-d", queue, "-t", "road", document).stdout
    return int(re.search(r"request id is \S+-(\d+)", output).group(1))


def one_job(cups, session, app, document):
    """Seconds from lp to the job's "Injecting PDF (" entry, and its parts: lp to the job file
    (queue), the file to its "Found spool file" entry (pickup); returns once the page sent it."""
    sent = len(session.dashboard.uploads())
    started = time.time()
    job = lp(cups, "Zentrova", document)
    path = wait_for_file(SPOOL, f"{job}-")
    arrived = time.time()
    wait_until(lambda: len(session.dashboard.uploads()) > sent, 120, "the sending page to send the job")
    cups.wait_for_job_end(job)
    entries = log_entries(session.log_path)
    found = [stamp for stamp, text in entries if text == f"Found spool file: {path}"][-1]
    injecting = next(stamp for stamp, text in entries if stamp >= found and text.startswith("Injecting PDF ("))
    for name in os.listdir(SPOOL):
        if name.startswith(f"{job}-"):
            os.remove(os.path.join(SPOOL, name))
    return {"total": injecting - started, "queue": arrived - started, "pickup": found - arrived}


def floor_job(cups, floor_folder, document):
    started = time.time()
    job = lp(cups, FLOOR_QUEUE, document)
    path = wait_for_file(floor_folder, f"{job}.")
    arrived = time.time()
    cups.wait_for_job_end(job)
    os.remove(path)
    return arrived - started


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    roads = sys.argv[2:] or ["before", "after"]
    backend = built_backend()
    work = tempfile.mkdtemp(prefix="zentrova-bench-pdfroad-")
    try:
        os.chmod(work, 0o755)
        floor_folder = os.path.join(work, "floor")
        os.makedirs(floor_folder)
        copy_backend = os.path.join(work, "copyonly")
        with open(copy_backend, "w") as file:
            file.write(COPY_BACKEND.replace("$ZENTROVA_FLOOR", floor_folder))
        documents = {pages: rich_pdf(os.path.join(work, f"{pages}.pdf"), pages=pages) for pages in PAGES}
        with PrivateScheduler(backend, other_backends={"copyonly": copy_backend}) as cups, Session() as session:
            cups.run("lpadmin", "-p", FLOOR_QUEUE, "-E", "-v", "copyonly:/", "-P",
                     os.path.join(ROOT, "backend", "zentrova.ppd"))
            sending_page = f"https://{session.dashboard.host}{SENDING_PATH}"
            # Each PDF is sent, or the next job would wait for the user to send the one before.
            session.dashboard.control({"autosend": True})
            app = session.start_app()
            wait_until(lambda: any(m.startswith("PS: ") for m in app.log()), 30, "the converter lookup")
            time.sleep(4)  # polling starts after the first scan
            for road in roads:
                cups.add_queue(*(("--ppd", EARLIER_DESCRIPTION) if road == "before" else ()))
                one_job(cups, session, app, documents[1])  # the filters' and the page's first start
                for pages, document in documents.items():
                    results, floors = [], []
                    for number in range(runs):
                        results.append(one_job(cups, session, app, document))
                        # The floor beside each job, so that both see the same moment of a shared machine.
                        floors.append(floor_job(cups, floor_folder, document) +
                                      bare_page_load(session, sending_page, loads=1) / 1000)
                        # The next job comes at another point of the polling period.
                        time.sleep(0.37 * (number % 5))
                    def med(key):
                        return statistics.median(result[key] for result in results) * 1000

                    floor = statistics.median(floors) * 1000
                    size = f"{pages}-page PDF, {os.path.getsize(document) / 1024:.0f} KiB, x{runs}"
                    row(f"pdf road {road}: lp to PDF in page", size, ms(med("total")), ms(floor) + " copy+load",
                        ratio(med("total"), floor))
                    row(f"pdf road {road}: its parts", size, f"queue {ms(med('queue'))}",
                        f"pickup {ms(med('pickup'))}", "-")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
