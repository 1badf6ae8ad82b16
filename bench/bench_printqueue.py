#!/usr/bin/env python3
"""The print queue, from lp to the job file in the user's spool folder, against a cp of the same
bytes into that folder (the floor: what any delivery into the folder costs at least).

Runs a private CUPS scheduler with the real backend and the queue added by tools/add-printer.sh
(tests/backend/privatecups.py), as root in a private mount namespace: bench/run.sh starts it
through tools/private-spool.sh, so the machine's scheduler and spool folders are not touched.

Also one page taken out of a long flat PDF (lp -P 1: 10,000 and 50,000 pages), as pages per
second, against the same PDF delivered whole.

Usage: tools/private-spool.sh bench_printqueue.py [runs]
Environment: ZENTROVA_BACKEND (the built backend).
Prints result lines as the other benchmarks do (bench/benchsupport.h).
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "backend"))

from printjobs import flat_pdf, ghostscript, postscript  # noqa: E402
from privatecups import SPOOL_TOP, PrivateScheduler, require_private_namespace  # noqa: E402


def row(stage, size, program, floor, ratio):
    print(f"row|{stage}|{size}|{program}|{floor}|{ratio}", flush=True)


def ms(value):
    return f"{value:.0f} ms" if value >= 10 else f"{value:.1f} ms"


def wait_for_job_file(folder, job, timeout=120):
    prefix = f"{job}-"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if any(name.startswith(prefix) and name.endswith((".ps", ".pdf")) for name in os.listdir(folder)):
                return time.monotonic()
        except FileNotFoundError:  # the backend makes the folder at the first job
            pass
        time.sleep(0.001)
    raise SystemExit(f"job {job} never arrived")


def lp_to_file(cups, folder, document, *options):
    started = time.monotonic()
    job = cups.lp(document, "-t", "bench", *options)
    arrived = wait_for_job_file(folder, job)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    cups.wait_for_job_end(job)
    return (arrived - started) * 1000


def page_choice_rows(cups, folder, work, runs):
    """One page taken out of a long flat PDF (lp -P 1), as pages of the document per second,
    beside the same PDF delivered whole (no page chosen: a copy)."""
    for pages in (10_000, 50_000):
        document = flat_pdf(os.path.join(work, f"flat-{pages}.pdf"), pages)
        chosen = statistics.median(lp_to_file(cups, folder, document, "-P", "1") for _ in range(runs))
        whole = statistics.median(lp_to_file(cups, folder, document) for _ in range(runs))
        size = os.path.getsize(document) / 1024 / 1024
        row("page choice (lp -P 1 to job file)", f"{pages:,}-page flat PDF, {size:.0f} MiB",
            f"{pages / (chosen / 1000):,.0f} pages/s ({ms(chosen)})", f"{ms(whole)} (all pages, a copy)",
            f"{chosen / whole:.1f}x")


def cp_to_folder(folder, document):
    target = os.path.join(folder, "copy.ps")
    started = time.monotonic()
    subprocess.run(["cp", document, target], check=True)
    elapsed = (time.monotonic() - started) * 1000
    os.remove(target)
    return elapsed


def built_backend():
    """The backend that ZENTROVA_BACKEND names, once this runs where a private scheduler may."""
    require_private_namespace()
    backend = os.environ.get("ZENTROVA_BACKEND", "")
    if not os.path.isfile(backend):
        raise SystemExit("ZENTROVA_BACKEND must name the built backend")
    return backend


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    backend = built_backend()
    work = tempfile.mkdtemp(prefix="zentrova-bench-queue-")
    try:
        os.chmod(work, 0o755)
        documents = []
        for label, pages in (("1-page PS", 1), ("100-page PS", 100)):
            path = os.path.join(work, f"{pages}.ps")
            with open(path, "wb") as file:
                file.write(postscript(pages))
            documents.append((label, path))
        source = os.path.join(work, "20.ps")
        with open(source, "wb") as file:
            file.write(postscript(20))
        pdf = os.path.join(work, "20.pdf")
        ghostscript("pdfwrite", source, pdf)
        documents.append(("20-page PDF", pdf))

        folder = os.path.join(SPOOL_TOP, str(os.getuid()))
        with PrivateScheduler(backend) as cups:
            cups.add_queue()
            lp_to_file(cups, folder, documents[0][1])  # the filters' first start
            for label, path in documents:
                program, floor = [], []
                for _ in range(runs):
                    program.append(lp_to_file(cups, folder, path))
                    floor.append(cp_to_folder(folder, path))
                size = os.path.getsize(path) / 1024
                median_program, median_floor = statistics.median(program), statistics.median(floor)
                row("print queue (lp to job file)", f"{label}, {size:.0f} KiB", ms(median_program),
                    f"{ms(median_floor)} (cp)", f"{median_program / median_floor:.0f}x")
            page_choice_rows(cups, folder, work, max(3, runs // 2))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
