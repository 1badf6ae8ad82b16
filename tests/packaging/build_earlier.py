"""Builds the Debian package of an earlier commit, for the upgrade test (test_install.py): a clone
of this repository that shares its objects, checked out at that commit, packed by that commit's own
tools/package.sh. Only the package and the commit it came from are kept, in
ZENTROVA_EARLIER_PACKAGE_DIR; a package of the same commit already there is used again.

    build_earlier.py [CMake options for tools/package.sh...]

ZENTROVA_EARLIER_COMMIT names the commit (default HEAD~1, main's state before its latest
commit). A shallow clone fetches the rest of its history first: the packages' versions count the
commits in it.
"""

import glob
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def git(*args, cwd=ROOT):
    return subprocess.run(["git", "-C", cwd, *args], check=True, capture_output=True, text=True).stdout.strip()


def main(cmake_options):
    folder = os.environ["ZENTROVA_EARLIER_PACKAGE_DIR"]
    if git("rev-parse", "--is-shallow-repository") == "true":
        git("fetch", "--quiet", "--unshallow")
    commit = git("rev-parse", "--verify", os.environ.get("ZENTROVA_EARLIER_COMMIT") or "HEAD~1")
    stamp = os.path.join(folder, "commit")
    built = glob.glob(os.path.join(folder, "zentrova_*.deb"))
    if len(built) == 1 and os.path.exists(stamp) and open(stamp).read().strip() == commit:
        print(f"The package of {commit} is there already: {built[0]}")
        return
    for old in built + [stamp]:
        if os.path.exists(old):
            os.remove(old)
    source, build = os.path.join(folder, "source"), os.path.join(folder, "build")
    shutil.rmtree(source, ignore_errors=True)
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(folder, exist_ok=True)
    try:
        subprocess.run(["git", "clone", "--quiet", "--shared", "--no-checkout", ROOT, source], check=True)
        git("checkout", "--quiet", "--detach", commit, cwd=source)
        subprocess.run([os.path.join(source, "tools", "package.sh"), *cmake_options],
                       env=dict(os.environ, ZENTROVA_PACKAGE_DIR=build), check=True)
        made = glob.glob(os.path.join(build, "zentrova_*.deb"))
        if len(made) != 1:
            raise SystemExit(f"tools/package.sh of {commit} made {made}, not one package")
        package = made[0]
        shutil.copy(package, folder)
        with open(stamp, "w") as file:
            file.write(commit + "\n")
        print(f"The package of {commit}: {os.path.join(folder, os.path.basename(package))}")
    finally:
        shutil.rmtree(source, ignore_errors=True)
        shutil.rmtree(build, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1:])
