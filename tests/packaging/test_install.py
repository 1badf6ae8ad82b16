"""The Debian package installed, used and removed the way a user does, as root in a throwaway copy
of the system (tools/private-system.sh: /usr, /etc, /var and /run are overlays that vanish with
the test), so that nothing installed, no user and no scheduler reaches the machine. The package's
scripts reach CUPS on its default socket; here a private scheduler (its own configuration and
state) listens there, never the machine's.

ZENTROVA_PACKAGE_DIR holds the .deb (tools/package.sh), ZENTROVA_EARLIER_PACKAGE_DIR the package
of an earlier commit (build_earlier.py).
"""

import glob
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "backend"))

from harness import Session, wait_until  # noqa: E402
from package import AUTOSTART_ENTRY, MENU_ENTRY, SPOOL_TOP, desktop_entry, package_path, run  # noqa: E402
from printjobs import pdf_page_count, pdf_page_sizes, rich_pdf  # noqa: E402
from privatecups import PrivateScheduler, PrivateUsers, run_as  # noqa: E402
from privatespool import in_private_system  # noqa: E402

DEFAULT_SOCKET = "/run/cups/cups.sock"
ADD_PRINTER = "/usr/share/zentrova/add-printer.sh"
QUEUE = "Zentrova"
USER = "zentrovaprinter"
TEXT_JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Quarterly report: 100% done) show
showpage
"""


def cups_client_env():
    """The environment of a CUPS client that asks the scheduler on the default socket, as the
    package's scripts do."""
    env = dict(os.environ, LC_ALL="C")
    env.pop("CUPS_SERVER", None)
    return env


def dpkg(*args):
    return run("dpkg", *args, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def earlier_package_path():
    """The one zentrova_*.deb in ZENTROVA_EARLIER_PACKAGE_DIR (the package_build_earlier test makes it)."""
    folder = os.environ.get("ZENTROVA_EARLIER_PACKAGE_DIR", "")
    found = glob.glob(os.path.join(folder, "zentrova_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one zentrova_*.deb in ZENTROVA_EARLIER_PACKAGE_DIR={folder!r}, found {found}")
    return found[0]


def package_version(path):
    return run("dpkg-deb", "--field", path, "Version", check=True).stdout.strip()


def install(path=None):
    """dpkg -i, then apt-get -f install when dependencies are missing; returns all they said."""
    result = dpkg("--install", path or package_path())
    said = result.stdout + result.stderr
    if result.returncode != 0:
        fixed = run("apt-get", "--fix-broken", "install", "--yes", "--quiet",
                    env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        said += fixed.stdout + fixed.stderr
        if fixed.returncode != 0:
            raise AssertionError(f"the package did not install:\n{said}")
    return said


def purge():
    dpkg("--purge", "zentrova")


def package_state():
    """dpkg's state of the package: "installed", "config-files", "not-installed"..."""
    result = run("dpkg-query", "--show", "--showformat=${db:Status-Status}", "zentrova")
    # Once purged, dpkg knows the package no more.
    return result.stdout if result.returncode == 0 else "not-installed"


def installed_files():
    """Every file (no folder) the installed package put on the system, and its conffiles."""
    listed = run("dpkg-query", "--listfiles", "zentrova", check=True).stdout.split("\n")
    conffiles = run("dpkg-query", "--show", "--showformat=${Conffiles}", "zentrova", check=True).stdout
    return ([path for path in listed if path and not os.path.isdir(path)],
            [line.split()[0] for line in conffiles.split("\n") if line.strip()])


def zentrova_queues():
    """The queues of the scheduler on the default socket whose device is the zentrova backend."""
    devices = run("lpstat", "-v", env=cups_client_env()).stdout
    return re.findall(r"^device for (.+): zentrova:", devices, re.M)


def queue_settings(cups):
    """The queue's printer-is-shared, printer-op-policy, job-k-limit and job-quota-period as the
    scheduler answers them."""
    # ipptool takes the local socket as the URI's host.
    uri = f"ipp://{urllib.parse.quote(cups.socket, safe='')}/printers/{QUEUE}"
    result = cups.run("ipptool", "-T", "5", "-c", uri, os.path.join(HERE, "queue-settings.test"))
    return result.stdout.strip().split("\n")[-1].split(",")


class PackageTestCase(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0 or not in_private_system():
            raise unittest.SkipTest("installs the package: only as root in tools/private-system.sh")
        if package_state() == "installed":
            self.fail("zentrova is installed already: these tests need a system without it")
        # Whatever happens, the copy of the system is left without the package.
        self.addCleanup(purge)


class TestInstallWithoutScheduler(PackageTestCase):
    def test_it_installs_and_says_how_to_add_the_printer_later(self):
        # A socket the machine's own scheduler left, gone in this copy of the system only.
        if os.path.lexists(DEFAULT_SOCKET):
            os.remove(DEFAULT_SOCKET)
        said = install()
        self.assertEqual(package_state(), "installed")
        hints = [line for line in said.split("\n") if ADD_PRINTER in line]
        self.assertEqual(len(hints), 1, said)
        self.assertIn("no CUPS scheduler is running", hints[0])
        top = os.stat(SPOOL_TOP)
        self.assertEqual((top.st_uid, top.st_gid, top.st_mode & 0o7777), (0, 0, 0o711))


class PrintingTestCase(PackageTestCase):
    """A local user and a scheduler on CUPS' default socket."""

    def setUp(self):
        super().setUp()
        users = PrivateUsers()
        self.addCleanup(users.close)
        self.uid = users.add(USER)
        self.cups = PrivateScheduler(socket=DEFAULT_SOCKET).__enter__()
        self.addCleanup(self.cups.__exit__)
        self.work = tempfile.mkdtemp(prefix="zentrova-install-")
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def print_as_user(self, title, document=None, *options):
        if document is None:
            document = os.path.join(self.work, "report.ps")
            with open(document, "wb") as file:
                file.write(TEXT_JOB)
            os.chmod(document, 0o644)
        result = run(*run_as(USER, "lp", "-d", QUEUE, "-t", title, *options, document), env=cups_client_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        return int(re.search(r"request id is \S+-(\d+)", result.stdout).group(1))

    def queue_description(self):
        with open(os.path.join(self.cups.folder, "etc", "ppd", f"{QUEUE}.ppd")) as ppd:
            return ppd.read()


class TestInstallPrintRemove(PrintingTestCase):
    def test_install_print_remove_purge(self):
        said = install()
        self.assertNotIn(ADD_PRINTER, said)

        # The package added the printer with the backend: not shared, only users' own jobs, at
        # most 2 GiB of them from one user in a day.
        self.assertEqual(zentrova_queues(), [QUEUE])
        self.assertEqual(queue_settings(self.cups), ["false", "authenticated", "2097152", "86400"])

        # The program, started the way the log-in entry says.
        command = shlex.split(desktop_entry(AUTOSTART_ENTRY)["Exec"])
        os.environ["ZENTROVA_BINARY"] = shutil.which(command[0]) or command[0]
        self.assertEqual(os.environ["ZENTROVA_BINARY"], "/usr/bin/zentrova")
        with Session() as session:
            session.dashboard.control({"autosend": True})
            # The user's runtime folder, which Qt would otherwise make in the machine's /tmp
            # (shared with this copy of the system) for a user that exists only here.
            runtime = os.path.join(session.app_data, "runtime")
            os.mkdir(runtime, 0o700)
            os.chown(runtime, self.uid, self.uid)
            app = session.start_app(*command[1:], user=USER,
                                    env={"HOME": session.app_data, "XDG_RUNTIME_DIR": runtime})
            app.wait_for_log("App starting (hidden/auto-start)")
            session.dashboard.wait_for_request("/login/app.php")
            wait_until(session.tray_icon, 20, "the program's icon in the notification area")
            self.assertEqual(session.window_ids(), [])

            job = self.print_as_user("Quarterly report")
            users_folder = os.path.join(SPOOL_TOP, str(self.uid))
            spool_file = os.path.join(users_folder, f"{job}-Quarterly_report.ps")
            app.wait_for_log(f"Found spool file: {spool_file}", timeout=60)
            app.wait_for_log(f"Deleted source: {spool_file}", timeout=60)
            upload = wait_until(session.dashboard.uploads, 30, "the sending page to send the file")[0]
            with open(spool_file + ".pdf", "rb") as pdf:
                pdf_bytes = pdf.read()
            self.assertEqual((upload["size"], upload["sha256"]),
                             (len(pdf_bytes), hashlib.sha256(pdf_bytes).hexdigest()))
            folder = os.stat(users_folder)
            self.assertEqual((folder.st_uid, folder.st_mode & 0o7777), (self.uid, 0o700))
            self.assertEqual(os.stat(spool_file + ".pdf").st_uid, self.uid)

            # The job brought the window up: the menu entry's StartupWMClass names its class.
            window = session.wait_for_window(timeout=20)
            wm_class = re.findall(r'"([^"]*)"', session.run("xprop", "-id", window.id, "WM_CLASS"))
            self.assertEqual(wm_class[-1], desktop_entry(MENU_ENTRY)["StartupWMClass"])

        files, conffiles = installed_files()
        self.assertIn("/usr/lib/cups/backend/zentrova", files)
        removed = dpkg("--remove", "zentrova")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertEqual(zentrova_queues(), [])
        self.assertEqual([path for path in files if os.path.lexists(path)], conffiles)
        self.assertTrue(os.path.isdir(SPOOL_TOP))

        purged = dpkg("--purge", "zentrova")
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertFalse(os.path.lexists(SPOOL_TOP))
        self.assertEqual([path for path in conffiles if os.path.lexists(path)], [])
        self.assertEqual(package_state(), "not-installed")


class TestUpgrade(PrintingTestCase):
    def test_the_package_of_a_later_commit_upgrades_an_earlier_ones_and_the_queue_keeps_its_settings(self):
        earlier, later = earlier_package_path(), package_path()
        install(earlier)
        before = run("dpkg-query", "--show", "--showformat=${Version}", "zentrova", check=True).stdout
        self.assertEqual(before, package_version(earlier))
        self.assertEqual(zentrova_queues(), [QUEUE])
        # Settings of the queue an administrator chose.
        self.cups.run("lpadmin", "-p", QUEUE, "-o", "PageSize=Letter", "-L", "Room 2", "-o", "job-k-limit=4096")

        # As apt upgrades from a repository: the later package is taken for a newer version.
        result = run("apt-get", "install", "--yes", "--quiet", later,
                     env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        said = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, said)
        after = package_version(later)
        self.assertRegex(said, r"(?m)^1 upgraded, 0 newly installed")
        self.assertIn(f"Unpacking zentrova ({after}) over ({before})", said)
        self.assertEqual(run("dpkg", "--compare-versions", after, "gt", before).returncode, 0, (after, before))
        self.assertEqual(package_state(), "installed")

        self.assertEqual(zentrova_queues(), [QUEUE])
        self.assertEqual(queue_settings(self.cups), ["false", "authenticated", "4096", "86400"])
        self.assertIn("printer-location='Room 2'", self.cups.run("lpoptions", "-p", QUEUE).stdout)
        self.assertIn("*DefaultPageSize: Letter\n", self.queue_description())
        # And it prints: the job arrives in the user's folder.
        job = self.print_as_user("After the upgrade")
        self.cups.wait_for_job_end(job)
        self.assertTrue(os.path.isfile(os.path.join(SPOOL_TOP, str(self.uid), f"{job}-After_the_upgrade.ps")))

    def test_an_upgrade_gives_the_queue_there_is_the_pdf_road_and_keeps_its_settings(self):
        install()
        # The queue as earlier packages left it: a PostScript printer, here with the defaults
        # its administrator chose.
        old_description = os.path.join(HERE, "postscript-queue.ppd")
        self.cups.run("lpadmin", "-p", QUEUE, "-P", old_description, "-o", "PageSize=Letter", "-L", "Room 2")
        self.assertNotIn("cupsFilter2", self.queue_description())

        said = install()
        self.assertNotIn("Zentrova:", said)
        self.assertEqual(zentrova_queues(), [QUEUE])
        description = self.queue_description()
        self.assertIn('*cupsFilter2: "application/pdf application/pdf 100 -"', description)
        self.assertIn("*DefaultPageSize: Letter\n", description)
        self.assertEqual(queue_settings(self.cups), ["false", "authenticated", "2097152", "86400"])
        self.assertIn("printer-location='Room 2'", self.cups.run("lpoptions", "-p", QUEUE).stdout)

        document = rich_pdf(os.path.join(self.work, "invoice.pdf"))
        folder = os.path.join(SPOOL_TOP, str(self.uid))
        whole = self.print_as_user("Invoice.pdf", document)
        chosen = self.print_as_user("Invoice.pdf", document, "-P", "2-3")
        for job in (whole, chosen):
            self.cups.wait_for_job_end(job)
        with open(document, "rb") as sent, open(os.path.join(folder, f"{whole}-Invoice.pdf"), "rb") as got:
            self.assertEqual(got.read(), sent.read())
        pages = os.path.join(folder, f"{chosen}-Invoice.pdf")
        self.assertEqual((pdf_page_count(pages), pdf_page_sizes(pages)), (2, [(595, 842), (612, 792)]))


if __name__ == "__main__":
    unittest.main()
