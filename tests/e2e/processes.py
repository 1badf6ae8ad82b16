"""Processes the tests start, and their ending with everything they started in turn.

Each process runs in a session of its own (spawn()), so everything it starts carries its pid as
session id even when the process itself has exited meanwhile, or when a child made a process
group of its own. This process is made a child subreaper (become_subreaper()), so what is left
of a session whose parents have ended comes here, not to init: it is found by its session id,
ended, and reaped.
"""

import ctypes
import os
import signal
import subprocess
import time

PR_SET_CHILD_SUBREAPER = 36

# The pids of the processes started by spawn(): subprocess waits for these itself.
_spawned = set()


def process_tree(root):
    """The process and all its descendants (the browser's zygotes, renderers, utilities)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def become_subreaper():
    """Orphans of what this process started come to it instead of init. False where not allowed."""
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0


def spawn(command, **options):
    """subprocess.Popen in a session of its own; stop_process() ends it and all it started."""
    process = subprocess.Popen(command, start_new_session=True, **options)
    _spawned.add(process.pid)
    return process


def _status(pid):
    """(parent pid, session id, state) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[1]), int(fields[3]), fields[0]


def _statuses():
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            status = _status(int(entry))
            if status:
                found[int(entry)] = status
    return found


def _left_over(session_id):
    """The live processes of this session, and the orphans handed to this process (whatever a
    started process left when its parent ended, also in a session of its own) with theirs."""
    own = os.getpid()
    statuses = _statuses()
    live = {pid: status for pid, status in statuses.items() if status[2] != "Z"}
    sessions = {session_id}
    sessions.update(pid for pid, (parent, _, _) in live.items() if parent == own and pid not in _spawned)
    return [pid for pid, (_, session, _) in live.items() if session in sessions and pid != own]


def session_members(session_id):
    """The live (not zombie) processes of a session."""
    return [pid for pid, (_, session, state) in _statuses().items() if session == session_id and state != "Z"]


def reap_orphans():
    """Reaps the ended orphans handed to this process as subreaper (never a spawned process:
    its Popen reaps it and keeps its exit code)."""
    own = os.getpid()
    for pid, (parent, _, state) in _statuses().items():
        if parent == own and state == "Z" and pid not in _spawned:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def _signal_all(process, session_id, sig):
    targets = set(_left_over(session_id))
    if process.poll() is None:
        targets.add(process.pid)
    for pid in targets:
        try:
            os.kill(pid, sig)
        except (ProcessLookupError, PermissionError):
            pass


def stop_process(process, timeout=5.0):
    """Ends a process started by spawn() with everything in its session and the orphans it left:
    asked to end first (SIGTERM), killed after timeout seconds. Also when the process itself
    has exited already."""
    session_id = process.pid
    _signal_all(process, session_id, signal.SIGTERM)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and (process.poll() is None or _left_over(session_id)):
        time.sleep(0.05)
    if process.poll() is None or _left_over(session_id):
        _signal_all(process, session_id, signal.SIGKILL)
    try:
        process.wait(timeout)
    finally:
        _spawned.discard(process.pid)
        deadline = time.monotonic() + timeout
        while _left_over(session_id) and time.monotonic() < deadline:
            reap_orphans()
            time.sleep(0.05)
        reap_orphans()
