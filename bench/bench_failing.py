#!/usr/bin/env python3
"""What a print job that always fails costs: tries and log lines per hour, and for a converter
that hangs until its time limit, the CPU time it burns per hour, before (every scan tried it
again) and now (the next scan, then waits doubling from 3 s up to 10 minutes).

The hourly figures come from the two rules, followed scan by scan (a scan every 3 s, each try
taking the converter's time). The rule is checked against the real program: it runs with a
"gs" that fails at once, for --seconds (default 120), and the tries and log lines it makes are
compared with what the rule says for that span.

Usage: bench_failing.py [--seconds N]
Environment: ZENTROVA_BINARY (the program).
Prints result lines as the other benchmarks do (bench/benchsupport.h).
"""

import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

from harness import SPOOL, Session, wait_until  # noqa: E402

TICK = 3.0
FIRST_WAIT = 3.0
LONGEST_WAIT = 600.0
TIME_LIMIT = 30.0
HOUR = 3600.0
# Log lines of one failed try: "Found spool file", "Input file size", "gs exit", "gs stderr",
# "PDF file not created", "Conversion failed for"; now also "Print job kept, tried again ...".
# The measured run's job also logs "User told: ..." once.
LINES_BEFORE, LINES_NOW = 6, 7
# A hanging converter: "Found", "Input file size", "gs timed out", "Conversion failed" (+1 now).
HANG_LINES_BEFORE, HANG_LINES_NOW = 4, 5


def row(stage, size, program, floor, ratio):
    print(f"row|{stage}|{size}|{program}|{floor}|{ratio}", flush=True)


def note(text):
    print(f"note: {text}", flush=True)


def tries(rule, until, conversion):
    """Start times of the tries of a job that always fails, found by the first scan at 0."""
    started, wait, now = [], 0.0, 0.0
    while now < until:
        started.append(now)
        # The scan's own work, which puts the try's end just after a tick.
        ended = now + conversion + 0.05
        if rule == "before":
            due = ended
        else:
            wait = FIRST_WAIT if wait == 0 else min(wait * 2, LONGEST_WAIT)
            due = ended + wait
        # The first scan at or after the time it is due.
        now = -(-due // TICK) * TICK
    return started


def per_hour(rule, conversion, hour):
    """Tries in the given hour (0: the first) of a job that always fails."""
    return len([t for t in tries(rule, (hour + 1) * HOUR, conversion) if t >= hour * HOUR])


def measured_run(seconds):
    # A "gs" that fails at once, as Ghostscript does on a job it cannot read.
    folder = tempfile.mkdtemp(prefix="zentrova-bench-failing-")
    with open(os.path.join(folder, "gs"), "w") as file:
        file.write("#!/bin/sh\necho 'GPL Ghostscript: Unrecoverable error, exit code 1' >&2\nexit 1\n")
    os.chmod(os.path.join(folder, "gs"), 0o755)
    with Session() as session:
        app = session.start_app("--hidden", env={"PATH": folder + os.pathsep + os.environ["PATH"]})
        app.wait_for_log(f"PS: {folder}/gs")
        os.makedirs(SPOOL, mode=0o700, exist_ok=True)
        job = os.path.join(SPOOL, "1-Always_failing.ps")
        with open(job + ".part", "wb") as file:
            file.write(b"%!PS\nshowpage\n")
        os.rename(job + ".part", job)
        wait_until(lambda: f"Found spool file: {job}" in app.log(), 10, "the first try")
        first = time.monotonic()
        time.sleep(seconds)
        log = app.log()
        start = log.index(f"Found spool file: {job}")
        made = log.count(f"Found spool file: {job}")
        lines = len(log[start:])
        os.remove(job)
        return made, lines, first


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=120.0)
    arguments = parser.parse_args()

    for hour, name in ((0, "first hour"), (1, "each later hour")):
        for conversion, what in ((0.05, "fails at once"), (TIME_LIMIT, "hangs 30 s")):
            before, now = per_hour("before", conversion, hour), per_hour("now", conversion, hour)
            row(f"failing job: tries ({what})", name, f"{now}", f"{before} before", f"{now / before:.3f}x")
            lines_before, lines_now = (LINES_BEFORE, LINES_NOW) if conversion < 1 else (HANG_LINES_BEFORE,
                                                                                        HANG_LINES_NOW)
            row(f"failing job: log lines ({what})", name, f"{now * lines_now}", f"{before * lines_before} before",
                f"{now * lines_now / (before * lines_before):.3f}x")
            if conversion >= 1:
                # A hanging converter runs at full load until it is stopped at its time limit.
                row("failing job: converter CPU (hangs 30 s)", name, f"{now * conversion:.0f} s",
                    f"{before * conversion:.0f} s before", f"{now / before:.3f}x")
    first_two_minutes = len(tries("now", 120.0, 0.05))
    note(f"tries in a failing job's first 2 minutes: {first_two_minutes} (at most 8)")

    made, lines, _ = measured_run(arguments.seconds)
    expected = len(tries("now", arguments.seconds, 0.05))
    row("failing job: tries, measured", f"{arguments.seconds:.0f} s", f"{made}", f"{expected} by the rule",
        f"{made / expected:.2f}x")
    row("failing job: log lines, measured", f"{arguments.seconds:.0f} s", f"{lines}",
        f"{expected * LINES_NOW + 1} by the rule", f"{lines / (expected * LINES_NOW + 1):.2f}x")


if __name__ == "__main__":
    main()
