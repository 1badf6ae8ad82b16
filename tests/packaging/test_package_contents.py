"""The Debian package as Debian's own tools see it, unpacked into a temporary folder: lintian, the
menu and log-in entries, the AppStream metainfo, the manual page, the icons, the control fields
and the daily cleanup of old print jobs. Nothing here installs anything.

ZENTROVA_PACKAGE_DIR holds the .deb (tools/package.sh); ZENTROVA_VERSION is the project's version.
"""

import glob
import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from package import (APP_ID, AUTOSTART_ENTRY, MANUAL_PAGE, MENU_ENTRY, METAINFO, SPOOL_TOP, TMPFILES,
                     desktop_entry, package_path, run)

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
PACKAGES_LIST = os.path.join(ROOT, "tools", "packages.txt")
# What tools/package.sh runs besides what its CMake cache names.
PACKAGING_TOOLS = ("dpkg-buildflags", "dpkg-shlibdeps", "dpkg-deb", "file", "cpack")


def packages_list_parts():
    """The parts of tools/packages.txt: {"build": [...], "test": [...]}."""
    parts, part = {}, None
    with open(PACKAGES_LIST) as file:
        for line in file:
            line = line.strip()
            if re.fullmatch(r"\[\w+\]", line):
                part = line[1:-1]
                parts[part] = []
            elif line and not line.startswith("#"):
                parts[part].append(line.split()[0])
    return parts


def required_programs():
    """The variables of the programs the project's CMake files require (find_program ... REQUIRED)."""
    names = set()
    for folder, subfolders, files in os.walk(ROOT):
        subfolders[:] = [name for name in subfolders if not name.startswith(("build", "."))]
        if "CMakeLists.txt" in files:
            with open(os.path.join(folder, "CMakeLists.txt")) as file:
                names.update(re.findall(r"find_program\((\w+)[^)]*\bREQUIRED\b", file.read()))
    return names


def owning_packages(path):
    """The Debian packages that installed the file (none for a file of no package)."""
    result = run("dpkg-query", "--search", os.path.realpath(path))
    owners = set()
    for line in result.stdout.splitlines():
        names, _ = line.split(": ", 1)
        owners.update(name.strip().split(":")[0] for name in names.split(","))
    return owners


class TestPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = package_path()
        cls.tree = tempfile.mkdtemp(prefix="zentrova-deb-")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def unpacked(self, installed_path):
        return os.path.join(self.tree, installed_path.lstrip("/"))

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name, check=True).stdout.strip()

    def test_lintian_reports_no_errors(self):
        result = run("lintian", "--fail-on", "error", "--display-info", self.deb)
        print(result.stdout, end="")
        self.assertNotRegex(result.stdout, r"(?m)^E: ")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "zentrova")
        # The project's version, and the commits in the history as the Debian revision: newer than
        # the package of any earlier commit, and than 2.0, the version before there was a revision.
        commits = run("git", "-C", ROOT, "rev-list", "--count", "HEAD", check=True).stdout.strip()
        version = self.field("Version")
        self.assertEqual(version, f"{os.environ['ZENTROVA_VERSION']}-{commits}")
        self.assertEqual(run("dpkg", "--compare-versions", version, "gt", "2.0").returncode, 0)
        depends = {relation.split()[0] for relation in self.field("Depends").split(", ")}
        # The converters and the print system, and the libraries the program is linked to.
        for package in ("ghostscript", "cups", "cups-client", "libqt6webenginecore6", "libqt6widgets6"):
            with self.subTest(package=package):
                self.assertIn(package, depends)
        self.assertEqual(self.field("Recommends"), "libgxps-utils")

    def test_changelog_says_what_each_version_brought(self):
        changelog = self.unpacked("/usr/share/doc/zentrova/changelog.Debian.gz")
        # The latest entry is this package's, with the subject of the commit it was built from.
        newest = run("dpkg-parsechangelog", "-l", changelog, "--show-field", "Version", check=True).stdout.strip()
        self.assertEqual(newest, self.field("Version"))
        changes = run("dpkg-parsechangelog", "-l", changelog, "--show-field", "Changes", check=True).stdout
        # A merge's entry tells what the merged commits brought, newest last; another commit's, its subject.
        merged = run("git", "-C", ROOT, "rev-parse", "--verify", "--quiet", "HEAD^2").returncode == 0
        subjects = run("git", "-C", ROOT, "log", "--no-merges", "--format=%s", "HEAD^1..HEAD" if merged else "-1",
                       check=True).stdout.splitlines()
        self.assertTrue(subjects)
        for subject in subjects:
            self.assertIn(" ".join(subject.split()[:6]), " ".join(changes.split()))
        # Every entry's version is lower than the one above it: each release upgrades the one before.
        entries = run("dpkg-parsechangelog", "-l", changelog, "--all", "--format", "rfc822", check=True).stdout
        versions = re.findall(r"^Version: (\S+)$", entries, re.M)
        self.assertGreater(len(versions), 1)
        for newer, older in zip(versions, versions[1:]):
            self.assertEqual(run("dpkg", "--compare-versions", newer, "gt", older).returncode, 0, (newer, older))

    def test_desktop_entries_are_valid_and_start_the_program(self):
        for path, expected_command in ((MENU_ENTRY, ["zentrova"]), (AUTOSTART_ENTRY, ["zentrova", "--hidden"])):
            with self.subTest(entry=path):
                result = run("desktop-file-validate", self.unpacked(path))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotIn("error", result.stdout + result.stderr)
                entry = desktop_entry(self.unpacked(path))
                self.assertEqual(shlex.split(entry["Exec"]), expected_command)
                # The autostart entry outlives the package (a conffile): once the program is gone,
                # the desktop skips it instead of failing at every log-in.
                self.assertEqual(entry.get("TryExec"), expected_command[0])
                self.assertEqual(entry["Icon"], APP_ID)
        menu = desktop_entry(self.unpacked(MENU_ENTRY))
        for key in ("Name", "Comment", "Categories"):
            with self.subTest(key=key):
                self.assertTrue(menu.get(key))
        # The class part of the window's WM_CLASS (checked on the real window in test_install.py).
        self.assertEqual(menu["StartupWMClass"], "Zentrova")

    def test_metainfo_is_valid_offline_and_names_the_menu_entry(self):
        result = run("appstreamcli", "validate", "--no-net", "--strict", self.unpacked(METAINFO))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(self.unpacked(METAINFO)).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), os.path.basename(MENU_ENTRY))
        self.assertEqual(component.find("releases/release").get("version"), os.environ["ZENTROVA_VERSION"])

    def test_manual_page_renders_without_warnings(self):
        # Wide enough that no line breaks a path; plain ASCII, without the overstrikes of bold.
        result = run("man", "--warnings", "-l", self.unpacked(MANUAL_PAGE),
                     env=dict(os.environ, MANWIDTH="250", LC_ALL="C"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        text = re.sub(".\b", "", result.stdout)
        for expected in ("zentrova - send print jobs", "--hidden", SPOOL_TOP, "app.log", "app.log.1", "10 MiB",
                         "lp -d Zentrova",
                         "/usr/share/zentrova/add-printer.sh"):
            with self.subTest(expected=expected):
                self.assertTrue(expected in text, f"{expected!r} is not in the page:\n{text}")

    def test_icons_in_every_size_of_the_hicolor_theme(self):
        hicolor = self.unpacked("/usr/share/icons/hicolor")
        for size in ICON_SIZES:
            with self.subTest(size=size):
                with open(os.path.join(hicolor, f"{size}x{size}", "apps", f"{APP_ID}.png"), "rb") as png:
                    header = png.read(24)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", header[16:24]), (size, size))
        with open(os.path.join(hicolor, "scalable", "apps", f"{APP_ID}.svg"), "rb") as svg:
            self.assertIn(b"<svg", svg.read())

    def test_building_needs_only_the_build_part_of_the_packages_list(self):
        """Every file the package's build used (the compiler, the tools and CMake packages its cache
        names, the packaging tools) belongs to a package that the list's [build] part installs, or
        that those depend on, or that every Debian system has: so the build works where only that
        part is installed, as tools/package.sh installs it."""
        parts = packages_list_parts()
        self.assertEqual(set(parts), {"build", "test"})
        self.assertFalse(set(parts["build"]) & set(parts["test"]))
        closure = run("apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
                      "--no-breaks", "--no-replaces", "--no-enhances", "--installed", *parts["build"], check=True)
        provided = {line.strip().split(": ")[-1].strip("<>") for line in closure.stdout.splitlines()}
        essential = run("dpkg-query", "-W", "-f", "${Package} ${Essential} ${Priority}\n", check=True).stdout
        provided |= {line.split()[0] for line in essential.splitlines()
                     if line.split()[1:2] == ["yes"] or line.split()[2:3] == ["required"]}

        # CMake's own modules look for optional programs too (git, valgrind): those are left out.
        programs = required_programs()
        used = {}
        with open(os.path.join(os.path.dirname(self.deb), "CMakeCache.txt")) as cache:
            for line in cache:
                match = re.match(r"([A-Za-z0-9_]+):(FILEPATH|PATH)=(/usr/\S+)$", line.strip())
                if not match or not os.path.exists(match.group(3)):
                    continue
                name, kind, path = match.groups()
                if kind == "PATH" and name.endswith("_DIR"):
                    configs = glob.glob(os.path.join(path, "*Config.cmake")) + glob.glob(
                        os.path.join(path, "*-config.cmake"))
                    if configs:
                        used[name] = configs[0]
                elif kind == "FILEPATH" and (name.startswith("CMAKE_") or name in programs):
                    used[name] = path
        for tool in PACKAGING_TOOLS:
            used[tool] = shutil.which(tool)
        for name in ("CMAKE_CXX_COMPILER", "CMAKE_MAKE_PROGRAM", "RSVG_CONVERT", "Qt6WebEngineWidgets_DIR",
                     "QCoro6DBus_DIR"):
            self.assertIn(name, used)
        for name, path in sorted(used.items()):
            owners = owning_packages(path)
            if not owners:
                continue  # made by the build itself, or no package's
            with self.subTest(used=name, path=path):
                self.assertTrue(owners & provided, f"{path} comes from {owners}, which [build] does not install")

    def test_old_print_jobs_in_the_users_folders_are_removed(self):
        with open(self.unpacked(TMPFILES)) as file:
            rules = file.read()
        self.assertRegex(rules, r"(?m)^e /var/spool/zentrova2/\* - - - 30d$")
        # The same rules, with an age that a test can wait for, on a folder tree of its own.
        root = tempfile.mkdtemp(prefix="zentrova-tmpfiles-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        quick_rules = os.path.join(root, "zentrova.conf")
        with open(quick_rules, "w") as file:
            file.write(rules.replace(" 30d\n", " 2s\n"))
        users_folder = os.path.join(root, SPOOL_TOP.lstrip("/"), "61000")
        os.makedirs(users_folder, mode=0o700)
        os.chmod(os.path.dirname(users_folder), 0o755)
        for name in ("1-old.ps", "1-old.ps.pdf"):
            with open(os.path.join(users_folder, name), "w") as file:
                file.write("old")
        time.sleep(3)
        with open(os.path.join(users_folder, "2-new.ps"), "w") as file:
            file.write("new")

        result = run("systemd-tmpfiles", f"--root={root}", "--create", "--clean", quick_rules)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(users_folder), ["2-new.ps"])
        self.assertEqual(os.stat(os.path.dirname(users_folder)).st_mode & 0o7777, 0o711)

        # At boot no backend is copying: a killed copy's hidden temporary file goes, nothing else.
        for name in (".3-4242-0.tmp", ".notes"):
            with open(os.path.join(users_folder, name), "w") as file:
                file.write("left over")
        result = run("systemd-tmpfiles", f"--root={root}", "--boot", "--remove", quick_rules)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(users_folder)), [".notes", "2-new.ps"])


if __name__ == "__main__":
    unittest.main()
