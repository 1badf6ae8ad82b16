"""What every real desktop the tests run (GNOME, KDE Plasma, Xfce) is made of: a runtime folder and
a home of the session's own, owned by its (normal, local) user, that user's own session bus on
which only the desktop's own services can be started, a stand-in for the machine's system bus,
and the programs the session starts, as its user. Each desktop's own module starts its window
manager, shell and notification service on it (gnomedesktop.py, plasmaxfce.py).
"""

import os
import shutil
import subprocess
import tempfile

from desktop import HarnessError
from processes import spawn, stop_process

_BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
{body}
</busconfig>
"""

# The user's own session bus, with root let in for the harness. Of the machine's services only
# the desktop's own and those it needs can be started on it (a folder of links to them): another
# notification daemon or a tray's watcher installed on the machine must not stand in for the
# desktop's.
_SESSION_BUS = _BUS_CONFIG.format(body="""\
  <include>{base}</include>
  <servicedir>{services}</servicedir>
  <policy context="default"><allow user="root"/></policy>""")
_SESSION_BUS_BASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support",
                                 "session-bus.conf")
_SYSTEM_SERVICES = "/usr/share/dbus-1/services"

# Stands in for the machine's system bus, which desktops ask and this machine has not.
_SYSTEM_BUS = _BUS_CONFIG.format(body="""\
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>""")


class PrivateSession:
    """The session's folders and buses. services: the prefixes of the names of the machine's
    D-Bus services (files in /usr/share/dbus-1/services) the session bus may start.
    installed: {path below the home folder: path of a file} copied there before the desktop
    starts (the user's own programs in .local/bin, desktop entries and icons in .local/share)."""

    def __init__(self, user, prefix, services=(), installed=None):
        self.account = user
        self.installed = dict(installed or {})
        self.services = tuple(services)
        self._processes = []
        self.folder = tempfile.mkdtemp(prefix=prefix)
        os.chmod(self.folder, 0o755)
        self.home = os.path.join(self.folder, "home")
        self.runtime = os.path.join(self.folder, "runtime")
        self.session_bus = f"unix:path={self.runtime}/bus"
        self.system_bus = f"unix:path={self.runtime}/system_bus"
        self.log_path = os.path.join(self.folder, "desktop.log")
        self._log = None

    def _identity(self):
        return {"user": self.account.pw_uid, "group": self.account.pw_gid, "extra_groups": []}

    def base_env(self):
        return {
            "PATH": f"{self.home}/.local/bin:/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "USER": self.account.pw_name,
            "LOGNAME": self.account.pw_name,
            "XDG_RUNTIME_DIR": self.runtime,
            "DBUS_SESSION_BUS_ADDRESS": self.session_bus,
            "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus,
            "LANG": "C.UTF-8",
        }

    def start_program(self, command, env=None, **options):
        """A program in the session, as its user; ended with the desktop. Its output goes to the
        desktop's log unless told otherwise."""
        options.setdefault("stdout", self._log)
        options.setdefault("stderr", subprocess.STDOUT)
        process = spawn(command, env=env or self.base_env(), cwd=self.home, stdin=subprocess.DEVNULL,
                        **self._identity(), **options)
        self._processes.append(process)
        return process

    def run(self, *command, env=None):
        return subprocess.run(command, env=env or self.base_env(), cwd=self.home, check=True, timeout=30,
                              stdin=subprocess.DEVNULL, capture_output=True, **self._identity())

    def prepare_folders(self, files=None):
        """The home and runtime folders, with the installed files and files ({path below the home:
        text}) in them, owned by the user."""
        os.mkdir(self.home)
        os.mkdir(self.runtime, 0o700)
        for below, source in self.installed.items():
            target = os.path.join(self.home, below)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(source, target)
        for below, text in (files or {}).items():
            target = os.path.join(self.home, below)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w") as file:
                file.write(text)
        for folder in (self.home, self.runtime):
            subprocess.run(["chown", "-R", f"{self.account.pw_uid}:{self.account.pw_gid}", folder], check=True)
        self._log = open(self.log_path, "wb")

    def start_buses(self, env=None):
        """The session bus (the services it starts get env, e.g. the display) and the system bus."""
        services = os.path.join(self.folder, "services")
        os.mkdir(services)
        for name in os.listdir(_SYSTEM_SERVICES):
            if name.startswith(self.services):
                os.symlink(os.path.join(_SYSTEM_SERVICES, name), os.path.join(services, name))
        configs = {"session.conf": _SESSION_BUS.replace("{base}", os.path.abspath(_SESSION_BUS_BASE))
                                               .replace("{services}", services),
                   "system.conf": _SYSTEM_BUS.replace("{socket}", f"{self.runtime}/system_bus")}
        for name, text in configs.items():
            with open(os.path.join(self.folder, name), "w") as file:
                file.write(text)
        self._start_bus("session", env, f"--address={self.session_bus}")
        self._start_bus("system", None)

    def _start_bus(self, name, env, *options):
        """A bus daemon as the session's user, once it accepts connections: it says so by writing
        its address, however long a loaded machine makes it take. Its end before that fails."""
        read_end, write_end = os.pipe()
        try:
            daemon = self.start_program(["dbus-daemon", "--nofork", "--nopidfile",
                                         f"--config-file={self.folder}/{name}.conf",
                                         f"--print-address={write_end}", *options],
                                        env=env, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as announcement:
            address = announcement.readline()
        if not address.endswith(b"\n"):
            raise HarnessError(f"the {name} bus ended with exit code {daemon.wait()}:\n{self.desktop_log()}")

    def desktop_log(self):
        try:
            with open(self.log_path, errors="replace") as file:
                return file.read()
        except FileNotFoundError:
            return ""

    def stop_programs(self):
        """Ends what the session started, the last started first (the buses last)."""
        for process in reversed(self._processes):
            stop_process(process)
        self._processes = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.stop_programs()
        if self._log:
            self._log.close()
            self._log = None
        shutil.rmtree(self.folder, ignore_errors=True)
