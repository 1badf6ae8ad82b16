#!/usr/bin/env python3
"""Runs a program on a private X display with a real notification area, for the tests that need
a tray host: its own Xvfb (a free display number, so tests running in parallel never share one)
and, unless asked not to, Debian's `trayer` as the tray, started and ready before the program
is. The display comes from the end-to-end tests' desktop (tests/e2e/desktop.py).

    trayhost.py [--no-tray] -- PROGRAM [ARGS...]

runs PROGRAM on that display and exits with its exit code.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing of it in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
from desktop import XServer, display_env, start_tray  # noqa: E402
from processes import stop_process  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-tray", action="store_true", help="a display without a notification area")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no program to run")
    for tool in ["Xvfb", "xdpyinfo"] + ([] if options.no_tray else ["trayer"]):
        if shutil.which(tool) is None:
            parser.error(f"{tool} is not installed (tools/setup.sh installs it)")
    server = XServer("1280x800")
    tray = None
    try:
        if not options.no_tray:
            tray = start_tray(server.display)
        return subprocess.call(command, env=display_env(server.display))
    finally:
        if tray:
            stop_process(tray)
        server.stop()


if __name__ == "__main__":
    sys.exit(main())
