#!/usr/bin/env python3
"""The soak: the real program, with a notification area, the real Ghostscript and the demo
dashboard pressing Send by itself, takes many print jobs of mixed sizes (one page to 10 MB),
dropped in bursts, then idles. Every job must come out at the dashboard exactly once, bytes
identical to the PDF the program made; the program must end as it started (descriptors,
children, no zombies); its memory is measured after a warm-up and at the end.

Usage: soak.py [--jobs N] [--idle SECONDS] [--check] [--one-at-a-time] [--tiny] [--seed N]
              [--checkpoints N,N,...]
  --check          exits with 1 when a job was lost, duplicated or changed, or descriptors or
                   child processes leaked (memory is printed, never asserted)
  --one-at-a-time  each job dropped once the one before it has been uploaded, not in bursts
  --tiny           every job a one-line page, so that the program's own cost per job shows
  --flood          every job dropped at once at the start, as a user printing a great many
                   documents does, and the program left to work through them
  --checkpoints    after these many jobs (default 100,1000,2000,5000,10000, those up to --jobs),
                   once every job so far has been uploaded (with --flood: once so many have been
                   handed over): the program's own RSS, PSS and anonymous memory (its heap and
                   the like: the figure for growth, as PSS and private pages also move when other
                   programs map or unmap the same libraries), the browser's other processes'
                   PSS, and the CPU
                   per job since the last checkpoint, the program's own and the whole tree's;
                   then the growth per job from the first checkpoint to the last
  --rows           also prints each checkpoint as a line of bench/run.sh's table ("row|...")
Environment: ZENTROVA_BINARY (the program). Runs in a spool folder of its own (tests/e2e/harness.py).
Prints one "figure|name|value" line per figure, then a verdict line.
"""

import argparse
import hashlib
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
sys.path.insert(0, HERE)

from bench_program import memory_mb, process_tree  # noqa: E402
from harness import SPOOL, Session, wait_until  # noqa: E402

SENDING_PATH = "/sending/app.php"
MB = 1 << 20


# --- the jobs ---------------------------------------------------------------------------------

def text_page(job, page):
    lines = "".join(f"60 {740 - 14 * n} moveto (Job {job}, page {page}, line {n + 1}: "
                    f"the quick brown fox jumps over the lazy dog.) show\n" for n in range(48))
    return f"%%Page: {page} {page}\n/Helvetica findfont 10 scalefont setfont\n{lines}showpage\n"


def image_page(job, width, height, seed):
    """A page with an RGB image of width x height, written out in hex: about 6 bytes per pixel
    in the job. A smooth pattern with some noise, so its PDF is neither tiny nor random."""
    rows = []
    generator = random.Random(seed)
    noise = bytes(generator.randrange(16) for _ in range(4096))
    for y in range(height):
        row = bytearray(3 * width)
        for x in range(width):
            n = noise[(x * 7 + y * 13) % 4096]
            row[3 * x] = (x + n) & 0xFF
            row[3 * x + 1] = (y + 2 * n) & 0xFF
            row[3 * x + 2] = (x + y) & 0xFF
        rows.append(row.hex())
    data = "\n".join(rows)
    return (f"%%Page: 1 1\n/Helvetica findfont 14 scalefont setfont\n60 760 moveto (Job {job}: an image) show\n"
            f"gsave 40 100 translate 520 600 scale\n{width} {height} 8 [{width} 0 0 -{height} 0 {height}]\n"
            f"currentfile /ASCIIHexDecode filter false 3 colorimage\n{data}>\ngrestore\nshowpage\n")


class JobMaker:
    """Print jobs of a mix of kinds, each one unique (its number is on its first page), so each
    PDF, and each upload, belongs to one job. Image rows are made once per size."""

    # (share, kind, size): one-page text, text of several pages, an image of about 1 and 10 MB.
    MIX = [(0.55, "text", 1), (0.25, "text", 12), (0.12, "image", 1), (0.08, "image", 10)]

    def __init__(self, seed, tiny=False):
        self.random = random.Random(seed)
        self.images = {}
        self.tiny = tiny

    def kind(self):
        pick = self.random.random()
        for share, kind, size in self.MIX:
            if pick < share:
                return kind, size
            pick -= share
        return self.MIX[-1][1:]

    def make(self, number):
        if self.tiny:
            return ("%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n/Helvetica findfont 12 scalefont setfont\n"
                    f"60 740 moveto (Job {number}) show\nshowpage\n%%EOF\n").encode()
        kind, size = self.kind()
        header = "%!PS-Adobe-3.0\n%%EndComments\n"
        if kind == "text":
            pages = 1 if size == 1 else self.random.randint(2, 2 * size)
            body = "".join(text_page(number, page) for page in range(1, pages + 1))
        else:
            if size not in self.images:
                # 6 bytes a pixel in hex: 1 MB is about 420x420, 10 MB about 1300x1300.
                side = int((size * MB / 6) ** 0.5)
                self.images[size] = image_page("@@JOB@@", side, side, seed=size)
            body = self.images[size].replace("@@JOB@@", str(number))
        return (header + body + "%%EOF\n").encode()


def drop(name, content):
    """As the print path does: complete from the moment it carries a print job's name."""
    path = os.path.join(SPOOL, name)
    with open(path + ".part", "wb") as file:
        file.write(content)
    os.rename(path + ".part", path)
    return path


def bare_gs_cpu(content, work):
    """CPU seconds of the bare Ghostscript command on one job."""
    job = os.path.join(work, "bare.ps")
    with open(job, "wb") as file:
        file.write(content)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", f"-sOutputFile={job}.pdf", job],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


# --- the program from outside -----------------------------------------------------------------

class LogReader:
    """The program's log, read on from where the last call ended."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.partial = b""

    def size(self):
        try:
            return os.path.getsize(self.path)
        except OSError:
            return 0

    def new_messages(self):
        try:
            with open(self.path, "rb") as file:
                file.seek(self.offset)
                data = file.read()
        except FileNotFoundError:
            return []
        self.offset += len(data)
        lines = (self.partial + data).split(b"\n")
        self.partial = lines.pop()
        return [line.decode("utf-8", "replace").split("] ", 1)[-1] for line in lines if line]


def process_state(pid):
    """The program's open descriptors, its children (browser processes, converters) by name and
    the zombies of its tree."""
    tree = process_tree(pid)
    children, zombies = [], []
    for member in tree[1:]:
        try:
            name, fields = _stat(member)
        except OSError:
            continue
        state, parent = fields[:2]
        if state == "Z":
            zombies.append(name)
        elif int(parent) == pid:
            children.append(name)
    fds = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        # The browser profile's databases open their journals now and then, for a moment.
        if not target.endswith("-journal"):
            fds[fd] = target
    return {"fds": fds, "children": sorted(children), "zombies": zombies}


def own_memory_mb(pid):
    """The process's RSS, PSS and anonymous memory (heap, stacks: none of it a file's), in MB."""
    values = {"rss": 0, "pss": 0, "anonymous": 0}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            name, _, rest = line.partition(":")
            if name in ("Rss", "Pss", "Anonymous"):
                values[name.lower()] += int(rest.split()[0])
    return {name: value / 1024 for name, value in values.items()}


def pss_mb(pid):
    """The program's own PSS and its process tree's, in MB."""
    return memory_mb([pid])[1], memory_mb(process_tree(pid))[1]


def _stat(pid):
    """(name, the fields after it) of a process."""
    with open(f"/proc/{pid}/stat") as stat:
        text = stat.read()
    return text[text.index("(") + 1:text.rindex(")")], text.rsplit(")", 1)[1].split()


class TreeCpu:
    """CPU seconds of the program's process tree: the program's own and that of the children it
    has waited for (the converters) from its own counters, the other processes of the tree (the
    browser's) sampled as they come and go, each counted from its first sighting."""

    def __init__(self, pid):
        self.pid = pid
        self.first, self.last = {}, {}
        self.main_at_start = self._main()
        self.sample(at_start=True)

    def _main(self):
        fields = _stat(self.pid)[1]
        return sum(int(value) for value in fields[11:15]) / os.sysconf("SC_CLK_TCK")

    def sample(self, at_start=False):
        for member in process_tree(self.pid)[1:]:
            try:
                name, fields = _stat(member)
            except OSError:
                continue
            if name == "gs":
                continue  # counted in the program's own counters once it has ended
            value = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            self.first.setdefault(member, value if at_start else 0.0)
            self.last[member] = value

    def own_seconds(self):
        """The program's own CPU seconds, its converters' not included."""
        fields = _stat(self.pid)[1]
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def seconds(self):
        return self._main() - self.main_at_start + sum(self.last[pid] - self.first[pid] for pid in self.last)


class Tally:
    """What became of each job: handed over (its spool file deleted) and uploaded."""

    def __init__(self):
        self.dropped = {}        # path -> job number
        self.handed_over = {}    # path -> times
        self.pdf_sha = {}        # sha256 of the PDF -> path
        self.uploads = {}        # sha256 -> times
        self.failed_conversions = 0
        self.waited = 0
        self.seen_uploads = 0

    def follow(self, messages, dashboard):
        for message in messages:
            if message.startswith("Deleted source: "):
                path = message[len("Deleted source: "):]
                self.handed_over[path] = self.handed_over.get(path, 0) + 1
                pdf = path + ".pdf"
                with open(pdf, "rb") as file:
                    self.pdf_sha[hashlib.sha256(file.read()).hexdigest()] = path
                # The program leaves PDFs beside the jobs; the spool folder lives in memory.
                os.remove(pdf)
            elif message.startswith("Conversion failed for: "):
                self.failed_conversions += 1
            elif message.startswith("Waiting for the sending page to be sent before handing over: "):
                self.waited += 1
        uploads = dashboard.uploads()
        for upload in uploads[self.seen_uploads:]:
            self.uploads[upload["sha256"]] = self.uploads.get(upload["sha256"], 0) + 1
        self.seen_uploads = len(uploads)

    def uploaded_paths(self):
        return {self.pdf_sha[sha]: times for sha, times in self.uploads.items() if sha in self.pdf_sha}

    def pending(self):
        return len(self.dropped) - len(self.handed_over)

    def done(self):
        return len(self.uploaded_paths()) == len(self.dropped)

    def figures(self):
        uploaded = self.uploaded_paths()
        return {
            "dropped": len(self.dropped),
            "handed over": len(self.handed_over),
            "handed over twice or more": sum(1 for times in self.handed_over.values() if times > 1),
            "uploaded": len(uploaded),
            "uploaded exactly once, bytes identical": sum(1 for times in uploaded.values() if times == 1),
            "lost": len(self.dropped) - len(uploaded),
            "duplicated": sum(1 for times in uploaded.values() if times > 1),
            "uploads matching no PDF": sum(times for sha, times in self.uploads.items() if sha not in self.pdf_sha),
            "failed conversions (retried)": self.failed_conversions,
            "jobs that waited for the page to be sent": self.waited,
        }


class Checkpoints:
    """The program's memory and CPU after so many jobs, each told as it is taken (a long run cut
    short still tells what it measured)."""

    def __init__(self, counts, pid, meter, rows=False):
        self.counts = sorted(counts)
        self.table_rows = rows
        self.pid, self.meter = pid, meter
        self.rows = []
        self.previous = {"jobs": 0, "time": time.monotonic(), "own cpu": meter.own_seconds(),
                         "tree cpu": meter.seconds()}

    def due(self, jobs):
        return bool(self.counts) and jobs >= self.counts[0]

    def take(self, jobs, settle=True):
        while self.counts and self.counts[0] <= jobs:
            self.counts.pop(0)
        if settle:
            time.sleep(2)
        self.meter.sample()
        main = own_memory_mb(self.pid)
        tree_pss = memory_mb(process_tree(self.pid))[1]
        row = {"jobs": jobs, "time": time.monotonic(), **main, "others pss": tree_pss - main["pss"],
               "own cpu": self.meter.own_seconds(), "tree cpu": self.meter.seconds()}
        previous, count = self.previous, jobs - self.previous["jobs"]
        if count <= 0:
            return
        row["cpu per job"] = 1000 * (row["own cpu"] - previous["own cpu"]) / count
        figure(f"after {jobs} jobs",
               f"program RSS {row['rss']:.1f} MB, PSS {row['pss']:.1f} MB, anonymous {row['anonymous']:.1f} MB, "
               f"browser's other processes PSS {row['others pss']:.1f} MB; jobs {previous['jobs'] + 1}-{jobs}: "
               f"program CPU {row['cpu per job']:.1f} ms/job, whole tree "
               f"{1000 * (row['tree cpu'] - previous['tree cpu']) / count:.1f} ms/job, "
               f"{count / (row['time'] - previous['time']) * 60:.0f} jobs/min, machine load {os.getloadavg()[0]:.1f}")
        self.rows.append(row)
        self.previous = row
        if self.table_rows:
            self.table_row(row)

    def table_row(self, row):
        """A line of bench/run.sh's table: the figures after so many jobs beside the first
        checkpoint's, the growth per job since it and the CPU per job against its."""
        first = self.rows[0]

        def text(figures):
            return (f"anonymous {figures['anonymous']:.1f} MB (RSS {figures['rss']:.0f} MB), "
                    f"{figures['cpu per job']:.0f} ms CPU/job")
        jobs = row["jobs"] - first["jobs"]
        growth = f"{1024 * (row['anonymous'] - first['anonymous']) / jobs:+.1f} KB/job, " if jobs else ""
        print(f"row|soak, tiny jobs|after {row['jobs']} jobs|{text(row)}|after {first['jobs']}: {text(first)}|"
              f"{growth}{row['cpu per job'] / first['cpu per job']:.2f}x CPU/job", flush=True)

    def report(self):
        if len(self.rows) < 2:
            return
        first, last = self.rows[0], self.rows[-1]
        jobs = last["jobs"] - first["jobs"]
        growth = {name: last[name] - first[name] for name in ("rss", "pss", "anonymous", "others pss")}
        figure(f"growth from {first['jobs']} to {last['jobs']} jobs",
               f"program RSS {1024 * growth['rss'] / jobs:+.1f} KB/job ({growth['rss']:+.1f} MB), PSS "
               f"{1024 * growth['pss'] / jobs:+.1f} KB/job ({growth['pss']:+.1f} MB), anonymous "
               f"{1024 * growth['anonymous'] / jobs:+.1f} KB/job ({growth['anonymous']:+.1f} MB); browser's other "
               f"processes PSS {growth['others pss']:+.1f} MB")


# --- the run ----------------------------------------------------------------------------------

def figure(name, value):
    print(f"figure|{name}|{value}", flush=True)


def soak(jobs, idle, seed, check, one_at_a_time, tiny=False, checkpoint_counts=(), flood=False, rows=False):
    maker = JobMaker(seed, tiny)
    schedule = random.Random(seed + 1)
    tally = Tally()
    work = tempfile.mkdtemp(prefix="zentrova-soak-")
    bare_cpu, bare_jobs = 0.0, 0
    with Session() as session:
        session.dashboard.control({"autosend": True})
        app = session.start_app("--hidden")
        session.dashboard.wait_for_request("/login/app.php")
        app.wait_for_log("Tray ready")
        log = LogReader(session.log_path)
        pid = app.process.pid
        log.new_messages()
        first_state = process_state(pid)
        first_pss = pss_mb(pid)

        def follow():
            if app.process.poll() is not None:
                raise SystemExit(f"the program ended with exit code {app.process.returncode}")
            tally.follow(log.new_messages(), session.dashboard)
            meter.sample()

        warm_up = max(5, jobs // 20)
        log_bytes_at_start = log.size()
        meter = TreeCpu(pid)
        started = time.monotonic()
        checkpoints = Checkpoints([count for count in checkpoint_counts if count <= jobs], pid, meter, rows)
        number = 0
        warm_pss = None
        if flood:
            # A few jobs first, so that the measures after the warm-up find the program idle with
            # its browser warmed up; then all the others at once.
            for count in (min(warm_up, 20), jobs):
                while number < count:
                    number += 1
                    content = maker.make(number)
                    tally.dropped[drop(f"soak-{number:05d}.ps", content)] = number
                    if number % 10 == 0 and bare_jobs < 50:
                        bare_cpu += bare_gs_cpu(content, work)
                        bare_jobs += 1
                if warm_pss is None:
                    wait_until(lambda: (follow(), tally.done())[1], 600, "the warm-up jobs", interval=0.5)
                    time.sleep(3)
                    warm_pss = pss_mb(pid)
                    start_state = process_state(pid)
            while checkpoints.counts:
                wait_until(lambda: (follow(), len(tally.handed_over) >= checkpoints.counts[0])[1], 600 + jobs,
                           f"{checkpoints.counts[0]} jobs handed over", interval=0.5)
                checkpoints.take(len(tally.handed_over), settle=False)
        while number < jobs:
            # A burst, once the program has caught up with most of the last one.
            if one_at_a_time:
                wait_until(lambda: (follow(), tally.done())[1], 120, "the last job's upload", interval=0.2)
                burst = 1
            else:
                wait_until(lambda: (follow(), tally.pending() < 20)[1], 600, "the program to catch up", interval=0.5)
                burst = min(jobs - number, schedule.choice([1, 1, 2, 3, 5, 8, 13, 20, 30]))
            for _ in range(burst):
                number += 1
                content = maker.make(number)
                path = drop(f"soak-{number:05d}.ps", content)
                tally.dropped[path] = number
                if number % 10 == 0 and bare_jobs < 50:
                    bare_cpu += bare_gs_cpu(content, work)
                    bare_jobs += 1
            if checkpoints.due(number):
                try:
                    wait_until(lambda: (follow(), tally.done())[1], 600, "the jobs so far", interval=0.5)
                except AssertionError as failure:
                    print(f"note: checkpoint at {number} jobs: {failure}", flush=True)
                checkpoints.take(number)
            if warm_pss is None and number >= warm_up:
                wait_until(lambda: (follow(), tally.pending() == 0)[1], 600, "the warm-up jobs", interval=0.5)
                time.sleep(3)
                warm_pss = pss_mb(pid)
                start_state = process_state(pid)
            if not one_at_a_time:
                time.sleep(schedule.uniform(0, 4))

        # Done when every job has arrived, or when every job has been handed over and no upload
        # has come for a while (a PDF that never left the page: lost).
        quiet_since = [time.monotonic(), tally.seen_uploads]

        def settled():
            follow()
            if tally.seen_uploads != quiet_since[1]:
                quiet_since[:] = [time.monotonic(), tally.seen_uploads]
            return tally.done() or (tally.pending() == 0 and time.monotonic() - quiet_since[0] > 20)

        try:
            wait_until(settled, 600 + jobs, "every job to be handed over", interval=0.5)
        except AssertionError as failure:
            print(f"note: {failure}", flush=True)
        busy = time.monotonic() - started
        cpu = meter.seconds()
        log_bytes = log.size() - log_bytes_at_start
        time.sleep(idle)
        follow()
        end_pss = pss_mb(pid)
        end_state = process_state(pid)
    shutil.rmtree(work, ignore_errors=True)

    counts = tally.figures()
    for name, value in counts.items():
        figure(name, value)
    figure("busy time", f"{busy:.0f} s ({jobs / busy * 60:.1f} jobs/min)")
    for index, name in enumerate(("program PSS", "process tree PSS")):
        before, after = warm_pss[index], end_pss[index]
        growth = 100 * (after - before) / before
        figure(name, f"{first_pss[index]:.1f} MB at the start, {before:.1f} MB after warm-up, {after:.1f} MB "
                     f"at the end (growth after warm-up {growth:+.1f} %{'' if growth < 10 else ', over 10 %'})")
    opened = sorted(set(end_state["fds"].values()) - set(start_state["fds"].values()))
    figure("open descriptors", f"{len(first_state['fds'])} at the start, {len(start_state['fds'])} after the "
                               f"warm-up, {len(end_state['fds'])} at the end"
                               f"{' (new since the warm-up: ' + ', '.join(opened) + ')' if opened else ''}")
    figure("child processes", f"{len(first_state['children'])} at the start ({', '.join(first_state['children'])}), "
                              f"{len(start_state['children'])} after the warm-up, {len(end_state['children'])} "
                              f"at the end ({', '.join(end_state['children'])}); zombies at the start "
                              f"{len(first_state['zombies'])}, at the end {len(end_state['zombies'])}")
    figure("log bytes per job", f"{log_bytes / jobs:.0f}")
    checkpoints.report()
    bare = bare_cpu / bare_jobs if bare_jobs else float("nan")
    figure("CPU per job", f"{cpu / jobs:.3f} s (whole tree, converter included), bare gs {bare:.3f} s "
                          f"({cpu / jobs / bare:.2f}x)")

    faults = [f"{name}: {counts[name]}" for name in ("lost", "duplicated", "uploads matching no PDF",
                                                     "handed over twice or more") if counts[name]]
    if counts["handed over"] != counts["dropped"]:
        faults.append(f"handed over {counts['handed over']} of {counts['dropped']}")
    # Files must be as they were; the browser's connections and pipes come and go with its
    # keep-alive and helpers, so only a growth of them beyond a few counts as a leak.
    files_before, files_after = (sorted(target for target in state["fds"].values() if target.startswith("/"))
                                 for state in (start_state, end_state))
    others_before, others_after = (len(state["fds"]) - len(files) for state, files in
                                   ((start_state, files_before), (end_state, files_after)))
    if files_after != files_before or others_after > others_before + 4:
        faults.append(f"descriptors {len(start_state['fds'])} -> {len(end_state['fds'])}")
    if end_state["children"] != start_state["children"]:
        faults.append(f"children {start_state['children']} -> {end_state['children']}")
    if end_state["zombies"]:
        faults.append(f"zombies {end_state['zombies']}")
    print("verdict|" + ("; ".join(faults) if faults else "ok"), flush=True)
    return 1 if check and faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=1000)
    parser.add_argument("--idle", type=float, default=120)
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--one-at-a-time", action="store_true")
    parser.add_argument("--tiny", action="store_true")
    parser.add_argument("--checkpoints", default="100,1000,2000,5000,10000",
                        type=lambda text: [int(count) for count in text.split(",") if count])
    parser.add_argument("--flood", action="store_true")
    parser.add_argument("--rows", action="store_true")
    options = parser.parse_args()
    return soak(options.jobs, options.idle, options.seed, options.check, options.one_at_a_time, options.tiny,
                options.checkpoints, options.flood, options.rows)


if __name__ == "__main__":
    sys.exit(main())
