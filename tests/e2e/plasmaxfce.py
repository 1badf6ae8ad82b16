"""Real KDE Plasma and Xfce desktops for the tests, as a normal user (desktopsession.py):

- KDE Plasma on X11 (KdeX11Desktop): on a private Xvfb, KWin (kwin_x11, with its default
  focus-stealing prevention) and plasmashell, which is the panel, its notification area
  (StatusNotifierItem, with kded5's watcher) and the notification service;
- KDE Plasma on Wayland (KdeWaylandDesktop): kwin_wayland on a virtual output with XWayland, and
  plasmashell;
- Xfce (XfceDesktop): on a private Xvfb, xfwm4, xfce4-notifyd and the panel's notification area.

They answer the same questions: on X11 read from the X server as a pager reads them, on Wayland
from KWin's scripting.

    with KdeX11Desktop(user) as desktop:
        desktop.env()                   # the environment of a program started in the session
        desktop.active_title()          # the title of the active window, or None
        desktop.stacking_titles()       # the windows' titles, the topmost last
        desktop.demands_attention(title)
        desktop.click_into(title)       # a real click into that window (XTEST), then keys typed
        desktop.notices()               # [{"id", "rect"}] of the notification popups shown
        desktop.open_notice(notice)     # what opens what it tells of (its body, or its button)
        desktop.click(x, y)
"""

import json
import os
import re
import shutil
import time
import subprocess

import dbus

from desktop import HarnessError, XServer, selection_owned, wait_until
from desktopsession import PrivateSession


class X11Desktop(PrivateSession):
    name = "X11"
    other_env = {}
    # Why a notice cannot be clicked here; None where it can.
    notice_click_missing = None
    services = ()
    session_env = {}

    def __init__(self, user, installed=None, screen="1280x800", timeout=60.0):
        super().__init__(user, f"zentrova-{self.name.lower()}-", self.services, installed)
        self._bus = None
        self.xserver = None
        try:
            self.prepare_folders(self.home_files())
            self.start_display(screen)
            self.start_buses(self.env())
            self.start_desktop(timeout)
        except BaseException:
            self.close()
            raise

    def home_files(self):
        return {}

    def start_display(self, screen):
        self.xserver = XServer(screen)
        self.display = self.xserver.display

    def env(self, extra=None):
        env = self.base_env()
        # No accessibility bus in these sessions: GTK would only warn of it.
        env.update({"DISPLAY": self.display, "XDG_SESSION_TYPE": "x11", "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1",
                    "GTK_A11Y": "none"})
        env.update(self.session_env)
        env.update(extra or {})
        return env

    def start_desktop(self, timeout):
        raise NotImplementedError

    def bus(self):
        if self._bus is None:
            self._bus = dbus.bus.BusConnection(self.session_bus)
        return self._bus

    def has_name(self, name):
        try:
            return bool(self.bus().name_has_owner(name))
        except dbus.DBusException:
            return False

    def wait_for_names(self, names, timeout, process=None, what="the desktop"):
        def ready():
            if process is not None and process.poll() is not None:
                raise HarnessError(f"{what} ended with exit code {process.returncode}:\n{self.desktop_log()[-4000:]}")
            return all(self.has_name(name) for name in names)

        try:
            wait_until(ready, timeout, f"{', '.join(names)} on the session bus")
        except HarnessError as failure:
            missing = [name for name in names if not self.has_name(name)]
            raise HarnessError(f"{failure}: {', '.join(missing)} missing\n{self.desktop_log()[-4000:]}") from None

    def wait_for_window_manager(self, process, timeout):
        def managed():
            if process.poll() is not None:
                raise HarnessError(f"the window manager ended with exit code {process.returncode}:\n"
                                   f"{self.desktop_log()[-4000:]}")
            return selection_owned(self.display, "WM_S0")

        wait_until(managed, timeout, "the window manager")

    # Asking the X server

    x_authority = None

    def _x(self, *command):
        env = {**os.environ, "DISPLAY": self.display}
        if self.x_authority:
            env["XAUTHORITY"] = self.x_authority
        # As the session's user: KWin's XWayland lets in that user alone.
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=20, **self._identity())
        return result.stdout if result.returncode == 0 else ""

    def _root_windows(self, atom):
        text = self._x("xprop", "-root", "-notype", atom)
        return [int(found, 16) for found in re.findall(r"0x[0-9a-f]+", text.partition(":")[2] or text.partition("#")[2])]

    def title(self, window):
        text = self._x("xprop", "-id", str(window), "-notype", "_NET_WM_NAME")
        found = re.search(r'= "(.*)"', text)
        return found and found.group(1)

    def active_title(self):
        """The title of the window the window manager made the active one, or None."""
        windows = [w for w in self._root_windows("_NET_ACTIVE_WINDOW") if w]
        return self.title(windows[0]) if windows else None

    def stacking_titles(self):
        return [self.title(window) for window in self._root_windows("_NET_CLIENT_LIST_STACKING")]

    def window_ids(self, title):
        return [window for window in self._root_windows("_NET_CLIENT_LIST") if self.title(window) == title]

    def geometry(self, window):
        text = self._x("xdotool", "getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in text.split() if "=" in line)
        return [int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")]

    def demands_attention(self, title):
        return any("_NET_WM_STATE_DEMANDS_ATTENTION" in self._x("xprop", "-id", str(w), "_NET_WM_STATE")
                   for w in self.window_ids(title))

    def click(self, x, y):
        self._x("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def click_into(self, title, keys="the user types here"):
        """What the user does in another program: brings it up as a pager would when it is covered,
        clicks into it (a real click, through the server's input) and types."""
        window = self.window_ids(title)[0]
        if self.active_title() != title:
            self._x("xdotool", "windowactivate", "--sync", str(window))
        x, y, width, height = self.geometry(window)
        self.click(x + width // 2, y + height // 2)
        self._x("xdotool", "type", "--delay", "20", keys)

    def notices(self):
        """The notification popups on the screen: [{"id", "rect"}]."""
        found = []
        for line in self._x("xdotool", "search", "--onlyvisible", "--class", self.notice_class).split():
            window = int(line)
            kind = self._x("xprop", "-id", line, "_NET_WM_WINDOW_TYPE")
            if "NOTIFICATION" in kind:
                found.append({"id": window, "rect": self.geometry(window)})
        return found

    def open_notice(self, notice):
        """What the user does to open what a notice tells of: a click on its body."""
        x, y, width, height = notice["rect"]
        self.click(x + width // 2, y + height // 3)

    def close(self):
        if self._bus is not None:
            self._bus.close()
            self._bus = None
        self.stop_programs()
        if self.xserver:
            self.xserver.stop()
        super().close()


class KdeX11Desktop(X11Desktop):
    """KDE Plasma 5.27 on X11, as Debian 12 sets it up: KWin with its default focus-stealing
    prevention (low), plasmashell's panel, notification area and notices."""

    name = "Plasma"
    programs = ("kwin_x11", "plasmashell", "kded5", "xdotool", "xprop")
    # kded5 holds the notification area's watcher, kglobalaccel KWin's shortcuts; plasmashell
    # loads no shell without the activity manager.
    services = ("org.kde.kded5.service", "org.kde.kglobalaccel.service", "org.kde.ActivityManager.service")
    session_env = {"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                   "XDG_SESSION_DESKTOP": "KDE", "DESKTOP_SESSION": "plasma"}
    notice_class = "plasmashell"

    def home_files(self):
        # No splash, no first-run tips in the way; notices as Plasma shows them by default.
        return {".config/ksplashrc": "[KSplash]\nEngine=none\nTheme=None\n"}

    def start_desktop(self, timeout):
        kwin = self.start_program(["kwin_x11", "--replace"], env=self.env())
        self.wait_for_window_manager(kwin, timeout)
        self.wait_for_names(["org.kde.KWin"], timeout, kwin, "KWin")
        kded = self.start_program(["kded5"], env=self.env())
        self.wait_for_names(["org.kde.kded5"], timeout, kded, "kded5")
        shell = self.start_program(["plasmashell", "--no-respawn"], env=self.env())
        self.wait_for_names(["org.kde.plasmashell", "org.freedesktop.Notifications",
                             "org.kde.StatusNotifierWatcher"], timeout, shell, "plasmashell")


class XfceDesktop(X11Desktop):
    """Xfce 4.18: xfwm4 and xfce4-notifyd, and the panel's notification area where installed."""

    name = "Xfce"
    programs = ("xfwm4", "xfce4-panel", "xdotool", "xprop")
    # The settings store every part of Xfce reads.
    services = ("org.xfce.Xfconf.service",)
    session_env = {"XDG_CURRENT_DESKTOP": "XFCE", "XDG_SESSION_DESKTOP": "xfce", "DESKTOP_SESSION": "xfce"}
    notice_class = "xfce4-notifyd"

    def open_notice(self, notice):
        """xfce4-notifyd sends no default action: a click on a notice's body only dismisses it.
        It shows the default action as the notice's first button ("Open Zentrova"), at the
        bottom left."""
        x, y, width, height = notice["rect"]
        self.click(x + width // 4, y + height - 31)

    def home_files(self):
        # A panel along the top with the notification area, set up as the user's own: a panel
        # without one asks at its first start how to set itself up.
        return {".config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml": _XFCE_PANEL}

    def start_desktop(self, timeout):
        wm = self.start_program(["xfwm4", "--compositor=off", "--sm-client-disable"], env=self.env())
        self.wait_for_window_manager(wm, timeout)
        notifyd = self.start_program(["/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd"], env=self.env())
        self.wait_for_names(["org.freedesktop.Notifications"], timeout, notifyd, "xfce4-notifyd")
        panel = self.start_program(["xfce4-panel", "--disable-wm-check"], env=self.env())
        self.wait_for_names(["org.xfce.Panel"], timeout, panel, "xfce4-panel")
        # Its notification area: the StatusNotifierItem watcher, or the XEmbed selection.
        wait_until(lambda: self.has_name("org.kde.StatusNotifierWatcher")
                   or selection_owned(self.display, "_NET_SYSTEM_TRAY_S0"), timeout, "the panel's notification area")


_XFCE_PANEL = """\
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class KdeWaylandDesktop(KdeX11Desktop):
    """KDE Plasma 5.27 on Wayland: kwin_wayland on a virtual output with XWayland, and
    plasmashell. Which window is active, a Wayland one or an X11 one, KWin's scripting tells
    (a script loaded over D-Bus prints workspace.activeClient's caption into KWin's log)."""

    name = "PlasmaWayland"
    # plasmashell's notices are Wayland surfaces: a click on one has to come through KWin's own
    # input (tests/support/fakeinput.c, which ctest names in ZENTROVA_FAKEINPUT); xdotool reaches
    # XWayland's windows alone.
    fake_input = os.environ.get("ZENTROVA_FAKEINPUT", "")
    notice_click_missing = None if os.access(fake_input, os.X_OK) else (
        "no client of KWin's fake input protocol was built (wayland-scanner, libwayland-dev and "
        "plasma-wayland-protocols, tools/packages.txt) to click into a Wayland surface")
    programs = ("kwin_wayland", "plasmashell", "kded5", "xdotool", "xprop")
    session_env = {**KdeX11Desktop.session_env, "XDG_SESSION_TYPE": "wayland"}
    socket = "wayland-0"

    def start_display(self, screen):
        self.display = None
        self.screen = screen

    # The other program runs on XWayland, where xdotool's clicks and keys reach it through the
    # X server's own input as the user's would; Wayland clients get input only from KWin.
    other_env = {"GDK_BACKEND": "x11"}

    def env(self, extra=None):
        env = super().env()
        env.update({"WAYLAND_DISPLAY": self.socket, "XDG_SESSION_TYPE": "wayland"})
        env.pop("GDK_BACKEND", None)
        if not self.display:
            env.pop("DISPLAY", None)
        if self.x_authority:
            env["XAUTHORITY"] = self.x_authority
        env.update(extra or {})
        return env

    def start_desktop(self, timeout):
        width, height = self.screen.split("x")
        self.kwin_log = os.path.join(self.folder, "kwin.log")
        # A copy without the file capability Debian gives it (a real-time scheduling priority),
        # which the session's user may not take up here: exec would be refused.
        kwin_copy = os.path.join(self.folder, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), kwin_copy)
        os.chmod(kwin_copy, 0o755)
        kwin = self.start_program([kwin_copy, "--virtual", "--xwayland", "--socket", self.socket,
                                   "--width", width, "--height", height, "--no-lockscreen"],
                                  # The scripts' print() into its log; its fake input offered to the
                                  # tests' clicker, which no desktop entry declares.
                                  env=self.env({"QT_LOGGING_RULES": "kwin_scripting.debug=true",
                                                "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"}),
                                  stdout=open(self.kwin_log, "wb"))
        self.wait_for_names(["org.kde.KWin"], timeout, kwin, "kwin_wayland")
        self.display = wait_until(self._xwayland_display, timeout, "XWayland")
        kded = self.start_program(["kded5"], env=self.env())
        self.wait_for_names(["org.kde.kded5"], timeout, kded, "kded5")
        shell = self.start_program(["plasmashell", "--no-respawn"], env=self.env())
        self.wait_for_names(["org.kde.plasmashell", "org.freedesktop.Notifications",
                             "org.kde.StatusNotifierWatcher"], timeout, shell, "plasmashell")

    def _xwayland_display(self):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as file:
                    arguments = file.read().decode(errors="replace").split("\0")
                with open(f"/proc/{entry}/environ", "rb") as file:
                    environment = file.read().decode(errors="replace").split("\0")
            except OSError:
                continue
            if (arguments and os.path.basename(arguments[0]) == "Xwayland"
                    and f"XDG_RUNTIME_DIR={self.runtime}" in environment):
                if "-auth" in arguments:
                    self.x_authority = arguments[arguments.index("-auth") + 1]
                return next((a for a in arguments[1:] if a.startswith(":")), None)
        return None

    def _kwin_says(self, script_text):
        """Runs a KWin script that prints one line; returns that line."""
        marker = f"zentrova-{time.monotonic_ns()}"
        path = os.path.join(self.runtime, f"{marker}.js")
        with open(path, "w") as file:
            file.write(f'print("{marker}:" + ({script_text}));\n')
        os.chown(path, self.account.pw_uid, self.account.pw_gid)
        scripting = self.bus().get_object("org.kde.KWin", "/Scripting")
        number = scripting.loadScript(path, marker, dbus_interface="org.kde.kwin.Scripting", signature="ss")
        try:
            # Plasma 5 names the script's object by its number alone; start() runs what is loaded.
            del number
            scripting.start(dbus_interface="org.kde.kwin.Scripting")

            def printed():
                with open(self.kwin_log, errors="replace") as file:
                    for line in file:
                        if marker + ":" in line:
                            return [line.split(marker + ":", 1)[1].strip()]
                return None

            try:
                return wait_until(printed, 10, "KWin's script to print")[0]
            except HarnessError:
                with open(self.kwin_log, errors="replace") as file:
                    raise HarnessError("KWin's script printed nothing:\n" + file.read()[-3000:]) from None
        finally:
            scripting.unloadScript(marker, dbus_interface="org.kde.kwin.Scripting")
            os.remove(path)

    def active_title(self):
        title = self._kwin_says("workspace.activeClient ? workspace.activeClient.caption : ''")
        return title or None

    def stacking_titles(self):
        return self._kwin_says("workspace.clientList().sort((a, b) => a.stackingOrder - b.stackingOrder)"
                               ".map(c => c.caption).join('\\t')").split("\t")

    def click(self, x, y):
        """A click of the primary button at (x, y), through KWin's own input."""
        # A copy the session's user can run: the build's folder may be closed to it.
        copy = os.path.join(self.folder, "fakeinput")
        if not os.path.exists(copy):
            shutil.copyfile(self.fake_input, copy)
            os.chmod(copy, 0o755)
        result = subprocess.run([copy, str(x), str(y)], env=self.env(), timeout=20, capture_output=True,
                                text=True, **self._identity())
        if result.returncode != 0:
            raise HarnessError(f"the click at {x}, {y} failed: {result.stderr.strip()}")

    def debug_windows(self):
        return self._kwin_says("JSON.stringify(workspace.clientList().map(c => [c.caption, c.resourceClass.toString(), "
                               "c.notification, c.normalWindow, c.x, c.y, c.width, c.height]))")

    def notices(self):
        # A critical notice (a job that could not be converted) is a kind of its own in KWin.
        text = self._kwin_says("JSON.stringify(workspace.clientList().filter(c => c.notification || c.criticalNotification)"
                               ".map(c => ({id: c.internalId.toString(), rect: [c.x, c.y, c.width, c.height]})))")
        return json.loads(text)

    def demands_attention(self, title):
        return self._kwin_says(f"workspace.clientList().some(c => c.caption === {title!r} && c.demandsAttention)") == "true"
