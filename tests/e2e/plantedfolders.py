"""Another local user's side of a test: run as that user (setpriv), it plants folders named like
the program's conversion folders, of a process that has ended, in the temporary folder that all
users share, and keeps swapping their sub-folders for links to the victim's documents and back,
until a stop file appears. Every planted folder holds a marker file that the planter never
removes: whenever one is missing, someone else has removed what was the planter's.

    python3 plantedfolders.py <shared folder> <documents> <stop file>

Prints, at its end, one line of JSON: {"swaps": n, "markers_lost": n}.
"""

import json
import os
import sys

FOLDERS = 4
SUB_FOLDERS = 30
FILES = 40


def pid_beyond_the_largest():
    with open("/proc/sys/kernel/pid_max") as limit:
        return int(limit.read()) + 1


def fill(folder):
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o777)
    for number in range(FILES):
        with open(os.path.join(folder, f"file{number}"), "w") as file:
            file.write("x")


def main(shared, documents, stop_file):
    os.umask(0)
    ended = pid_beyond_the_largest()
    folders = [os.path.join(shared, f"zentrova-converter-{ended}-planted{number}") for number in range(FOLDERS)]
    markers_lost = 0
    swaps = 0
    for folder in folders:
        for sub in range(SUB_FOLDERS):
            fill(os.path.join(folder, f"sub{sub}"))
        with open(os.path.join(folder, "marker"), "w") as marker:
            marker.write("the planter's own")
    while not os.path.exists(stop_file):
        for folder in folders:
            if not os.path.exists(os.path.join(folder, "marker")):
                markers_lost += 1
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "marker"), "w") as marker:
                    marker.write("the planter's own")
            for sub in range(SUB_FOLDERS):
                path = os.path.join(folder, f"sub{sub}")
                aside = path + ".aside"
                try:
                    if os.path.islink(path):
                        os.unlink(path)
                        if os.path.isdir(aside):
                            os.rename(aside, path)
                        else:
                            fill(path)
                    else:
                        if not os.path.isdir(path):
                            fill(path)
                        if os.path.lexists(aside):
                            continue
                        os.rename(path, aside)
                        os.symlink(documents, path)
                    swaps += 1
                except OSError:
                    pass
    print(json.dumps({"swaps": swaps, "markers_lost": markers_lost}), flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:4])
