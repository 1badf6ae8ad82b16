#!/usr/bin/env python3
"""The chaos run: the real program, with the real Ghostscript and the demo dashboard pressing
Send by itself, takes print jobs dropped in bursts while it is killed with SIGKILL at random
moments (during a conversion, a hand-over, right after a delete, or idle) and started again each
time. Afterwards every job's PDF must have reached the dashboard at least once, byte for byte;
a job may arrive once more only for each kill that fell between its hand-over and the delete of
its spool file (several jobs can be there at once: each waits in the page until it is sent); no
PDF, temporary file or process of a killed run may be left over; the log shows each start.

Usage: chaos.py [--jobs N] [--kills N] [--seed N] [--check]
  --check  exits with 1 when a job was lost, repeated more often than kills fell between its
           hand-over and its delete, or anything was left over
Environment: ZENTROVA_BINARY (the program). Runs in a spool folder of its own (tests/e2e/harness.py).
Prints one "figure|name|value" line per figure, then a verdict line.
"""

import argparse
import hashlib
import os
import random
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
sys.path.insert(0, HERE)

from harness import SPOOL, Session, wait_until  # noqa: E402
from processes import session_members, stop_process  # noqa: E402
from soak import JobMaker, LogReader, drop  # noqa: E402

# The moment of a kill, told by the program's last log line before it: where the kills are aimed.
PHASES = {
    "conversion": ("Found spool file: ", "Input file size: "),
    "hand-over": ("PDF created: ", "Injecting PDF", "Waiting for the sending page"),
    "after delete": ("Deleted source: ",),
}
START_MESSAGE = "App starting (hidden/auto-start)"


def phase_of(message):
    for phase, starts in PHASES.items():
        if message and message.startswith(starts):
            return phase
    return "idle"


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class Jobs:
    """Every job's dropped time, the PDFs the program made for it, and their uploads."""

    def __init__(self):
        self.dropped = {}      # spool path -> time dropped
        self.pdfs = {}         # sha256 -> spool path
        self.deleted = set()
        self.first_upload = {}  # spool path -> time of its first upload seen
        self.uploads = {}      # spool path -> uploads
        self.strangers = 0     # uploads matching no PDF of a job
        self.seen_uploads = 0
        # Jobs of the running program between their hand-over and their delete: from "PDF ready"
        # on the page may send the PDF, and until "Deleted source" a kill leaves the spool file
        # to be taken up again after the start.
        self.in_hand = set()
        self.kills_in_hand = {}  # spool path -> kills that fell while it was in hand

    def note_pdfs(self):
        """The PDFs beside the jobs now: one of them may be on its way to the dashboard."""
        for path in self.dropped:
            try:
                self.pdfs[sha256(path + ".pdf")] = path
            except FileNotFoundError:
                pass

    def follow(self, messages, dashboard):
        for message in messages:
            if message.startswith("PDF ready: "):
                self.in_hand.add(message[len("PDF ready: "):].removesuffix(".pdf"))
            if message.startswith("Deleted source: "):
                path = message[len("Deleted source: "):]
                self.in_hand.discard(path)
                self.deleted.add(path)
                self.pdfs[sha256(path + ".pdf")] = path
                # The program leaves PDFs beside the jobs; the spool folder lives in memory.
                os.remove(path + ".pdf")
        uploads = dashboard.uploads()
        for upload in uploads[self.seen_uploads:]:
            path = self.pdfs.get(upload["sha256"])
            if path is None:
                self.note_pdfs()
                path = self.pdfs.get(upload["sha256"])
            if path is None:
                self.strangers += 1
                continue
            self.uploads[path] = self.uploads.get(path, 0) + 1
            self.first_upload.setdefault(path, time.monotonic())
        self.seen_uploads = len(uploads)

    def killed(self):
        """The program was killed: what was in hand may arrive once more. Called once everything
        the killed run wrote has been followed."""
        for path in self.in_hand:
            self.kills_in_hand[path] = self.kills_in_hand.get(path, 0) + 1
        self.in_hand = set()

    def unexplained_repeats(self):
        """The jobs that arrived more often than once and once more for each kill that fell while
        they were in hand."""
        return [path for path, times in self.uploads.items() if times - 1 > self.kills_in_hand.get(path, 0)]

    def done(self):
        return len(self.first_upload) == len(self.dropped) and len(self.deleted) == len(self.dropped)


def left_over_processes(session_id):
    return [pid for pid in session_members(session_id) if pid != session_id]


def chaos(jobs, kills, seed, check):
    maker = JobMaker(seed)
    chance = random.Random(seed + 1)
    tally = Jobs()
    temporary = tempfile.mkdtemp(prefix="zentrova-chaos-tmp-")
    os.chmod(temporary, 0o700)
    # The user's runtime folder, where the conversions make their own folders (mkdtemp: 0700).
    runtime = tempfile.mkdtemp(prefix="zentrova-chaos-runtime-")
    kill_phases = {phase: 0 for phase in (*PHASES, "idle")}
    orphans, starts = 0, 0
    # Jobs are dropped over the whole run; the kills are spread over it.
    kill_every = max(1, jobs // max(1, kills))
    with Session() as session:
        session.dashboard.control({"autosend": True})
        env = session.env({"TMPDIR": temporary, "XDG_RUNTIME_DIR": runtime})
        log = LogReader(session.log_path)
        last_message = [None]

        def follow():
            messages = log.new_messages()
            if messages:
                last_message[0] = messages[-1]
            tally.follow(messages, session.dashboard)

        def start():
            app = session.start_app("--hidden", env=env)
            wait_until(lambda: (follow(), app.log().count(START_MESSAGE) > starts)[1], 60,
                       "the program to start", interval=0.1)
            return app

        def kill(app):
            nonlocal orphans
            tally.note_pdfs()
            phase = phase_of(last_message[0])
            os.kill(app.process.pid, signal.SIGKILL)
            app.process.wait(10)
            # The killed run's last lines tell which jobs it had in hand.
            follow()
            tally.killed()
            kill_phases[phase] += 1
            # What the program started ends with it: its browser's and converter's processes.
            try:
                wait_until(lambda: not left_over_processes(app.process.pid), 15, "the killed run's children")
            except AssertionError:
                orphans += len(left_over_processes(app.process.pid))
                stop_process(app.process)

        app = start()
        starts += 1
        number = 0
        started = time.monotonic()
        while number < jobs:
            burst = min(jobs - number, chance.choice([1, 1, 2, 3, 5, 8]))
            for _ in range(burst):
                number += 1
                path = drop(f"chaos-{number:05d}.ps", maker.make(number))
                tally.dropped[path] = time.monotonic()
            if sum(kill_phases.values()) < kills and number // kill_every > sum(kill_phases.values()):
                wanted = chance.choice([*PHASES, "idle"])
                try:
                    wait_until(lambda: (follow(), phase_of(last_message[0]) == wanted)[1], 20,
                               f"a {wanted} moment", interval=0.02)
                except AssertionError:
                    pass  # killed at whatever moment it is
                time.sleep(chance.uniform(0, 0.3))
                follow()
                kill(app)
                app = start()
                starts += 1
                print(f"{number} jobs dropped, {sum(kill_phases.values())} kills", file=sys.stderr, flush=True)
            time.sleep(chance.uniform(0, 1.5))
            follow()
        # Done when every job has arrived, or when every job has been handed over and no upload
        # has come for a while (a PDF that never left the page: lost).
        quiet_since = [time.monotonic(), tally.seen_uploads]

        def settled():
            follow()
            if tally.seen_uploads != quiet_since[1]:
                quiet_since[:] = [time.monotonic(), tally.seen_uploads]
            return tally.done() or (len(tally.deleted) == len(tally.dropped) and
                                    time.monotonic() - quiet_since[0] > 20)

        try:
            wait_until(settled, 300 + 2 * jobs, "every job to arrive", interval=0.5)
        except AssertionError as failure:
            print(f"note: {failure}; not deleted: "
                  f"{sorted(os.path.basename(path) for path in set(tally.dropped) - tally.deleted)}; "
                  f"not uploaded: {sorted(os.path.basename(path) for path in set(tally.dropped) - set(tally.first_upload))}",
                  flush=True)
        busy = time.monotonic() - started
        time.sleep(3)
        follow()
        messages = app.log()
        starts_logged = messages.count(START_MESSAGE)
        # What the log says of the first jobs that never arrived.
        for path in [path for path in tally.dropped if path not in tally.first_upload][:3]:
            for message in messages:
                if os.path.basename(path) in message:
                    print(f"note: {message}", flush=True)
        stop_process(app.process)
    leftovers = sorted(os.listdir(SPOOL)) if os.path.isdir(SPOOL) else []
    # Qt's runtime folder for root and the tray icon's copy, made at every start, stay by design.
    temporary_left = sorted(set(os.listdir(temporary)) - {"runtime-root", "zentrova_tray.ico"})
    temporary_left += sorted(name for name in os.listdir(runtime) if name.startswith("zentrova-converter-"))
    shutil.rmtree(temporary, ignore_errors=True)
    shutil.rmtree(runtime, ignore_errors=True)

    lost = [path for path in tally.dropped if path not in tally.first_upload]
    repeated = sum(1 for times in tally.uploads.values() if times > 1)
    unexplained = tally.unexplained_repeats()
    waits = [tally.first_upload[path] - dropped for path, dropped in tally.dropped.items()
             if path in tally.first_upload]
    figures = {
        "jobs": len(tally.dropped),
        "kills": sum(kill_phases.values()),
        "kills by moment": ", ".join(f"{phase} {count}" for phase, count in kill_phases.items()),
        "starts (logged)": f"{starts} ({starts_logged})",
        "lost": len(lost),
        "repeated": f"{repeated} (jobs between hand-over and delete at a kill: {len(tally.kills_in_hand)})",
        "uploads matching no PDF": tally.strangers,
        "largest wait from drop to upload": f"{max(waits):.1f} s" if waits else "-",
        "busy time": f"{busy:.0f} s",
        "left in the spool folder": ", ".join(leftovers) or "nothing",
        "left in the program's temporary folder": ", ".join(temporary_left) or "nothing",
        "processes of killed runs left over": orphans,
    }
    for name, value in figures.items():
        print(f"figure|{name}|{value}", flush=True)
    faults = []
    if lost:
        faults.append(f"lost {len(lost)}: {', '.join(os.path.basename(path) for path in lost[:5])}")
    if unexplained:
        faults.append(f"repeated with no kill between hand-over and delete: "
                      f"{', '.join(os.path.basename(path) for path in unexplained[:5])}")
    if tally.strangers:
        faults.append(f"{tally.strangers} uploads matching no PDF")
    if starts_logged != starts:
        faults.append(f"{starts} starts, {starts_logged} in the log")
    if leftovers or temporary_left or orphans:
        faults.append("left over: " + ", ".join(leftovers + temporary_left + [f"{orphans} processes"] * bool(orphans)))
    print("verdict|" + ("; ".join(faults) if faults else "ok"), flush=True)
    return 1 if check and faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=500)
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--seed", type=int, default=23)
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    return chaos(options.jobs, options.kills, options.seed, options.check)


if __name__ == "__main__":
    sys.exit(main())
