"""Keeps the tests away from the machine's real print jobs: whatever runs the real program runs in
a mount namespace of its own with an empty file system over the spool folder's top
(tools/private-spool.sh), or in a throwaway copy of the whole system (tools/private-system.sh).
Where such a namespace cannot be made, the script says so and exits with SKIPPED; nothing ever
runs on the real folder.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PRIVATE_SPOOL_SCRIPT = os.path.join(ROOT, "tools", "private-spool.sh")
SPOOL_TOP = "/var/spool/zentrova2"
# The exit code of a run that could not have a private spool folder (ctest's SKIP_RETURN_CODE).
SKIPPED = 77


def _mount_type(path):
    """The file system type of the last mount on path in this namespace, or None."""
    found = None
    with open("/proc/self/mountinfo") as mounts:
        for line in mounts:
            fields, _, tail = line.partition(" - ")
            if fields.split()[4] == path:
                found = tail.split()[0]
    return found


def _made_for_this_process(variable):
    """Whether the script that sets this variable to its command's pid started this very process
    in a namespace made for it (one inherited from a parent may be shared with other tests)."""
    if os.environ.get(variable) != str(os.getpid()):
        return False
    try:
        # The script's unshare made a new namespace; the parent that started the script has the old.
        return os.readlink("/proc/self/ns/mnt") != os.readlink(f"/proc/{os.getppid()}/ns/mnt")
    except OSError:
        return False


def in_private_system():
    """Whether this process runs in a throwaway copy of the system of its own
    (tools/private-system.sh): its /var, and so the spool folders, are private too."""
    return _made_for_this_process("ZENTROVA_PRIVATE_SYSTEM") and _mount_type("/var") == "overlay"


def in_private_spool():
    """Whether this very process was started by the script in a namespace made for it, with a
    tmpfs over the top, or runs in a private system of its own."""
    if in_private_system():
        return True
    return _made_for_this_process("ZENTROVA_PRIVATE_SPOOL") and _mount_type(SPOOL_TOP) == "tmpfs"


def run_in_private_spool():
    """Runs this program again, the same way, inside a private spool namespace, unless it runs in
    one of its own already. Does not return when it starts the new run."""
    if in_private_spool():
        return
    if os.environ.get("ZENTROVA_PRIVATE_SPOOL") == str(os.getpid()):
        # Started by the script, yet the namespace is not as it should be: never run on.
        raise SystemExit(f"no private file system over {SPOOL_TOP}; refusing to run")
    sys.stdout.flush()
    sys.stderr.flush()
    os.execv(PRIVATE_SPOOL_SCRIPT, [PRIVATE_SPOOL_SCRIPT, sys.executable, *sys.orig_argv[1:]])
