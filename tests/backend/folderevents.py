"""What happens to a folder's entries, as the kernel reports it (inotify): every step is queued
for the reader, however busy the machine, where a listing taken now and then may miss a file that
exists only for a moment."""

import ctypes
import ctypes.util
import os
import struct

IN_MODIFY = 0x002
IN_CLOSE_WRITE = 0x008
IN_MOVED_TO = 0x080
IN_CREATE = 0x100
IN_Q_OVERFLOW = 0x4000
WATCHED = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE
# The fixed part of each event: watch, mask, cookie, length of the name that follows.
HEADER = struct.Struct("iIII")

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


class FolderEvents:
    """The events of the entries of one folder from now on; take() returns them in order."""

    def __init__(self, folder):
        self.fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1 failed")
        if _libc.inotify_add_watch(self.fd, os.fsencode(folder), WATCHED) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"cannot watch {folder}")

    def take(self):
        """(name, mask) of each event since the last call; raises when the kernel dropped some."""
        events = []
        while True:
            try:
                data = os.read(self.fd, 64 * 1024)
            except BlockingIOError:
                return events
            offset = 0
            while offset < len(data):
                _, mask, _, length = HEADER.unpack_from(data, offset)
                if mask & IN_Q_OVERFLOW:
                    raise AssertionError("the kernel's queue of folder events overflowed: events were lost")
                name = data[offset + HEADER.size:offset + HEADER.size + length].rstrip(b"\0")
                events.append((os.fsdecode(name), mask))
                offset += HEADER.size + length

    def close(self):
        os.close(self.fd)
