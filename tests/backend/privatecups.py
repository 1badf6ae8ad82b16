"""A private CUPS scheduler and private local users for tests of the print queue.

PrivateScheduler starts cupsd with its own configuration, state, cache, spool and log folders and
a local socket in a temporary folder, never touching the machine's own scheduler. Its ServerBin
links the system's filters and helpers beside the queue's own filter, and its backend folder holds
only the zentrova backend under test (root's, mode 0700: CUPS runs such a backend as root). The queue is added by
tools/add-printer.sh, pointed at the private socket through CUPS_SERVER.
PrivateScheduler(socket=path) without a backend listens on that socket instead and runs the
system's own backends: in a throwaway copy of the system (tools/private-system.sh) it stands in
for the machine's scheduler on CUPS' default socket, for what an installed package does.

    with PrivateScheduler(backend_path) as cups:
        cups.add_queue()                          # tools/add-printer.sh
        job = cups.lp("/path/file.pdf", "-t", "Title")   # -> job id
        cups.wait_for_job_end(job)                # completed, cancelled or aborted
        cups.error_log()

PrivateUsers adds users to private copies of /etc/passwd and /etc/group, bind-mounted over the
real ones: the process must run in a mount namespace of its own (require_private_namespace),
where they vanish with the namespace. run_as() runs a command as such a user.

Everything here needs root.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import wait_until  # noqa: E402
from privatespool import SPOOL_TOP, in_private_spool  # noqa: E402

SYSTEM_SERVER_BIN = "/usr/lib/cups"
QUEUE = "Zentrova"
TEXT_FILTER = "zentrova-texttops"
SANITIZER_SETTINGS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
JOB_STATE_TEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "job-state.test")
QUEUE_SETTINGS_TEST = os.path.join(ROOT, "tests", "packaging", "queue-settings.test")


class PrivateCupsError(AssertionError):
    pass


def require_private_namespace():
    """The spool folders' top and the user database are changed by these tests: only in a
    mount namespace of their own (tools/private-spool.sh), never on the machine's real ones."""
    if os.geteuid() != 0:
        raise PrivateCupsError("the print queue tests need root")
    if not in_private_spool():
        raise PrivateCupsError(f"run the print queue tests in a private mount namespace with a file system "
                               f"of their own over {SPOOL_TOP} (tools/private-spool.sh)")


def cups_files_conf(folder, server_bin, environment=None):
    # cupsd runs the backend with an environment of its own: the sanitizer build's settings must
    # reach it, or the backend's reports would end up in the scheduler's log only. environment
    # ({name: value}) is set for the backends as an administrator sets it (SetEnv).
    return f"""ServerRoot {folder}/etc
StateDir {folder}/state
CacheDir {folder}/cache
RequestRoot {folder}/spool
TempDir {folder}/spool/tmp
ServerBin {server_bin}
ServerKeychain {folder}/ssl
CreateSelfSignedCerts no
ErrorLog {folder}/log/error_log
AccessLog {folder}/log/access_log
PageLog {folder}/log/page_log
Printcap {folder}/printcap
SystemGroup root
PeerCred on
""" + "".join(f"PassEnv {name}\n" for name in SANITIZER_SETTINGS if name in os.environ) + "".join(
        f"SetEnv {name} {value}\n" for name, value in (environment or {}).items())


def cupsd_conf(socket, settings=()):
    """Debian's packaged configuration (its policies, among them "authenticated"), listening
    on the one local socket only and browsing nothing; settings are added lines
    ("JobRetryInterval 2")."""
    with open("/usr/share/cups/cupsd.conf.default") as default:
        kept = [line for line in default.read().splitlines()
                if not re.match(r"\s*(Listen|Port|Browsing|BrowseLocalProtocols|IdleExitTimeout|LogLevel)\b",
                                line)]
    return "\n".join([f"Listen {socket}", "Browsing No", "LogLevel info", *settings] + kept) + "\n"


class PrivateScheduler:
    def __init__(self, backend=None, socket=None, settings=(), other_backends=None, environment=None):
        self.backend = backend
        # {scheme: program}: more backends beside the zentrova one, for benchmarks' floors.
        self.other_backends = other_backends or {}
        self._socket = socket
        self.settings = settings
        self.environment = environment
        self.folder = None
        self.process = None

    @property
    def socket(self):
        return self._socket or os.path.join(self.folder, "cups.sock")

    def env(self, **extra):
        environment = dict(os.environ, CUPS_SERVER=self.socket)
        environment.update(extra)
        return environment

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *_):
        self.stop()

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="zentrova-cups-")
        # The filters run as lp and the printing users reach the socket through it.
        os.chmod(self.folder, 0o755)
        for name in ("etc", "state", "cache", "spool/tmp", "log", "ssl"):
            os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        server_bin = self._server_bin() if self.backend else SYSTEM_SERVER_BIN
        os.makedirs(os.path.dirname(self.socket), exist_ok=True)
        files_conf = os.path.join(self.folder, "cups-files.conf")
        conf = os.path.join(self.folder, "etc", "cupsd.conf")
        with open(files_conf, "w") as file:
            file.write(cups_files_conf(self.folder, server_bin, self.environment))
        with open(conf, "w") as file:
            file.write(cupsd_conf(self.socket, self.settings))
        self.output = open(os.path.join(self.folder, "log", "cupsd.out"), "wb")
        self._run_cupsd()

    def _run_cupsd(self):
        conf = os.path.join(self.folder, "etc", "cupsd.conf")
        files_conf = os.path.join(self.folder, "cups-files.conf")
        self.process = subprocess.Popen(["cupsd", "-f", "-c", conf, "-s", files_conf], stdout=self.output,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        wait_until(self.running, 20, "the private scheduler to answer", interval=0.02)

    def restart(self):
        """Stops the scheduler as its service would be stopped (SIGTERM: it stops the jobs that
        run and keeps every job) and starts it again on the same folders."""
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(30)
        self._run_cupsd()

    def _server_bin(self):
        """The system's filters and helpers, and the backend under test as the only backend."""
        server_bin = os.path.join(self.folder, "bin")
        os.makedirs(os.path.join(server_bin, "backend"))
        for name in ("filter", "daemon", "driver", "cgi-bin", "monitor", "notifier"):
            system = os.path.join(SYSTEM_SERVER_BIN, name)
            if os.path.isdir(system):
                os.makedirs(os.path.join(server_bin, name))
                for program in os.listdir(system):
                    os.symlink(os.path.join(system, program), os.path.join(server_bin, name, program))
        for scheme, program in {"zentrova": self.backend, **self.other_backends}.items():
            installed = os.path.join(server_bin, "backend", scheme)
            shutil.copyfile(program, installed)
            os.chown(installed, 0, 0)
            os.chmod(installed, 0o700)
        # The queue's own filter, where the package installs it.
        text_filter = os.path.join(server_bin, "filter", TEXT_FILTER)
        shutil.copyfile(os.path.join(ROOT, "backend", TEXT_FILTER), text_filter)
        os.chmod(text_filter, 0o755)
        return server_bin

    def running(self):
        if self.process.poll() is not None:
            raise PrivateCupsError(f"cupsd ended with {self.process.returncode}: {self.read_log('cupsd.out')}"
                                   f"{self.error_log()}")
        if not os.path.exists(self.socket):
            return False
        result = subprocess.run(["lpstat", "-r"], env=self.env(), capture_output=True, text=True)
        return result.stdout.strip() == "scheduler is running"

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
        if self.folder:
            if hasattr(self, "output"):
                self.output.close()
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def read_log(self, name):
        try:
            with open(os.path.join(self.folder, "log", name), errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def error_log(self):
        return self.read_log("error_log")

    def add_queue(self, *args, **env):
        """Runs tools/add-printer.sh against this scheduler; returns its output."""
        result = subprocess.run([os.path.join(ROOT, "tools", "add-printer.sh"), *args], env=self.env(**env),
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise PrivateCupsError(f"add-printer.sh failed ({result.returncode}): {result.stderr}")
        return result.stdout

    def run(self, *command, user=None, check=True):
        """A CUPS client command against this scheduler, as root or as a PrivateUsers user."""
        command = run_as(user, *command) if user else list(command)
        result = subprocess.run(command, env=self.env(HOME="/nonexistent"), capture_output=True, text=True)
        if check and result.returncode != 0:
            raise PrivateCupsError(f"{command} failed ({result.returncode}): {result.stderr}")
        return result

    def lp(self, *args, user=None):
        """Prints with lp to the queue; returns the job id."""
        output = self.run("lp", "-d", QUEUE, *args, user=user).stdout
        match = re.search(r"request id is \S+-(\d+)", output)
        if not match:
            raise PrivateCupsError(f"lp said: {output}")
        return int(match.group(1))

    def job_state(self, job):
        """The job's IPP state: "pending", "processing", "completed", "canceled", "aborted"...
        read from the scheduler's answer to Get-Job-Attributes."""
        # ipptool takes the private socket as the URI's host.
        uri = f"ipp://{urllib.parse.quote(self.socket, safe='')}/jobs/{job}"
        result = self.run("ipptool", "-T", "5", "-c", uri, JOB_STATE_TEST, check=False)
        match = re.search(r"^(\w[\w-]*)\s*$", result.stdout.strip().split("\n")[-1])
        return match.group(1) if match else f"unknown ({result.stdout}{result.stderr})"

    def wait_for_job_end(self, job, timeout=60):
        wait_until(lambda: self.job_state(job) in ("completed", "canceled", "aborted"), timeout,
                 f"job {job} to end", interval=0.05)

    def queue_settings(self):
        """The queue's settings that the package sets (tests/packaging/queue-settings.test), as the
        scheduler answers them: {attribute: value}."""
        uri = f"ipp://{urllib.parse.quote(self.socket, safe='')}/printers/{QUEUE}"
        result = self.run("ipptool", "-T", "5", "-c", uri, QUEUE_SETTINGS_TEST)
        names, values = result.stdout.strip().split("\n")[-2:]
        return dict(zip(names.split(","), values.split(",")))

    def queue_status(self):
        return self.run("lpstat", "-p", QUEUE, "-l").stdout


def set_up_private_queue(test_class, backend, settings=(), environment=None):
    """For a test class's setUpClass: private users (test_class.users) and a scheduler
    (test_class.cups) with the queue added, both gone after the class's tests. settings and
    environment as for PrivateScheduler."""
    require_private_namespace()
    if not os.path.isfile(backend):
        raise unittest.SkipTest("ZENTROVA_BACKEND must name the built backend (ctest sets it)")
    test_class.users = PrivateUsers()
    test_class.addClassCleanup(test_class.users.close)
    test_class.cups = PrivateScheduler(backend, settings=settings, environment=environment).__enter__()
    test_class.addClassCleanup(test_class.cups.stop)
    test_class.cups.add_queue()


def run_as(user, *command):
    """The command line that runs a command as user (a name), with the user's groups."""
    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--init-groups", "--", *command]


class PrivateUsers:
    """Local users that exist only in this mount namespace, for as long as it lives."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zentrova-users-")
        self.names = {}
        # The files mounted over each database, the one shown last.
        self.mounted = {"passwd": [], "group": []}
        for database in ("passwd", "group"):
            copy = os.path.join(self.folder, database)
            shutil.copyfile(f"/etc/{database}", copy)
            os.chmod(copy, 0o644)
            subprocess.run(["mount", "--bind", copy, f"/etc/{database}"], check=True)
            self.mounted[database].append(copy)

    def add(self, name):
        """Adds a user with a group of its own; returns the user id."""
        with open("/etc/passwd") as passwd:
            taken = {int(line.split(":")[2]) for line in passwd if line.count(":") >= 6}
        uid = next(number for number in range(61000, 62000) if number not in taken)
        self._append("passwd", f"{name}:x:{uid}:{uid}:Zentrova test:/nonexistent:/usr/sbin/nologin\n")
        self._append("group", f"{name}:x:{uid}:\n")
        self.names[name] = uid
        return uid

    def remove(self, name):
        # Never rewritten in place: a backend looking a user up meanwhile would read a shortened
        # file and find no such user. A new file is mounted over the one shown, so that every
        # lookup reads one whole file or the other.
        for database in ("passwd", "group"):
            with open(self.shown[database]) as file:
                kept = [line for line in file if not line.startswith(name + ":")]
            replacement = os.path.join(self.folder, f"{database}.{len(self.mounted[database])}")
            with open(replacement, "w") as file:
                file.writelines(kept)
            os.chmod(replacement, 0o644)
            subprocess.run(["mount", "--bind", replacement, f"/etc/{database}"], check=True)
            self.mounted[database].append(replacement)
        self.names.pop(name, None)

    def _append(self, database, line):
        # Appended in place: a lookup meanwhile may miss the new user, never one it had.
        with open(self.shown[database], "a") as file:
            file.write(line)

    @property
    def shown(self):
        """The file each database is now read from."""
        return {database: files[-1] for database, files in self.mounted.items()}

    def close(self):
        for database in ("passwd", "group"):
            for _ in self.mounted[database]:
                subprocess.run(["umount", f"/etc/{database}"], check=False)
        shutil.rmtree(self.folder, ignore_errors=True)
