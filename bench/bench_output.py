#!/usr/bin/env python3
"""The real program's memory while a converter writes without end, against its own idle figure.

  printing loop   A PostScript job that prints to standard output in a loop until the 30-second
                  limit stops Ghostscript.
  error flood     A job that writes 400 MiB to standard error, then its page.

For each: the program's resident memory (its own process, VmRSS, sampled every 0.2 s) at its peak
during the conversion, beside its idle figure just before the job; and for the error flood, the
size of the log entry that carries the error output (the kept 64 KiB and the note of what was
dropped).

It runs in a spool folder of its own (the harness moves it into a private mount namespace).
Environment: ZENTROVA_BINARY (the program). Prints result lines as the other benchmarks do.
"""

import os
import re
import shutil
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

from harness import SPOOL, Session  # noqa: E402
from soak import drop  # noqa: E402

PRINTING_LOOP = b"%!PS\n{ (Zentrova prints this line for ever and ever.) = } loop\n"
FLOOD_MIB = 400
ERROR_FLOOD = (b"%!PS\n/line 1024 string def 0 1 1022 { line exch 120 put } for line 1023 10 put\n"
               b"/errors (%stderr) (w) file def\n"
               + f"{FLOOD_MIB * 1024} {{ errors line writestring }} repeat errors flushfile\n".encode()
               + b"/Helvetica findfont 24 scalefont setfont 72 720 moveto (Flooded) show showpage\n")


def row(stage, size, program, floor, ratio):
    print(f"row|{stage}|{size}|{program}|{floor}|{ratio}", flush=True)


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class PeakSampler:
    def __init__(self, pid):
        self.pid = pid
        self.peak = rss_mb(pid)
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            self.peak = max(self.peak, rss_mb(self.pid))
            time.sleep(0.2)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def idle_rss(pid, seconds=5):
    samples = []
    for _ in range(int(seconds / 0.2)):
        samples.append(rss_mb(pid))
        time.sleep(0.2)
    return statistics.median(samples)


def main():
    os.makedirs(SPOOL, mode=0o700, exist_ok=True)
    with Session(tray=False) as session:
        session.dashboard.control({"autosend": True})
        app = session.start_app()
        app.wait_for_log("PS: " + shutil.which("gs"))
        session.dashboard.wait_for_request("/login/app.php")
        pid = app.process.pid
        time.sleep(10)

        idle = idle_rss(pid)
        sampler = PeakSampler(pid)
        job = drop("printing-loop.ps", PRINTING_LOOP)
        app.wait_for_log(f"Found spool file: {job}")
        time.sleep(3)
        os.remove(job)  # so that no later scan takes it up again
        app.wait_for_log("gs timed out", timeout=60)
        peak = sampler.stop()
        row("output memory", "printing loop, 30 s", f"+{peak - idle:.1f} MB peak RSS", f"idle {idle:.0f} MB",
            f"{peak / idle:.2f}x")

        time.sleep(5)
        idle = idle_rss(pid)
        sampler = PeakSampler(pid)
        job = drop("error-flood.ps", ERROR_FLOOD)
        app.wait_for_log(f"Deleted source: {job}", timeout=300)
        peak = sampler.stop()
        row("output memory", f"{FLOOD_MIB} MiB on stderr", f"+{peak - idle:.1f} MB peak RSS", f"idle {idle:.0f} MB",
            f"{peak / idle:.2f}x")

        with open(session.log_path, "rb") as log:
            text = log.read()
        match = re.search(rb"\] gs stderr: .*?(?=\n\[\d{4}-)", text, re.S)
        entry = len(match.group(0)) - 2 if match else 0
        row("output log entry", f"{FLOOD_MIB} MiB on stderr", f"{entry} bytes", "64 KiB + note",
            f"{entry / 65536:.3f}x")
        if os.path.exists(job + ".pdf"):
            os.remove(job + ".pdf")


if __name__ == "__main__":
    main()
