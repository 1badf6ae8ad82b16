"""Real X11 desktops for the tests, on a private Xvfb, as a normal user (desktopsession.py):

- KDE Plasma: KWin (kwin_x11, with its default focus-stealing prevention) and plasmashell, which
  is the panel, its notification area (StatusNotifierItem, with kded5's watcher) and the
  notification service;
- Xfce: xfwm4, xfce4-notifyd, and xfce4-panel's notification area where it is installed.

Both answer the same questions, read from the X server as a pager reads them:

    with KdeX11Desktop(user) as desktop:
        desktop.env()                   # the environment of a program started in the session
        desktop.active_title()          # the title of _NET_ACTIVE_WINDOW's window, or None
        desktop.stacking_titles()       # the managed windows' titles, the topmost last
        desktop.click_into(title)       # a real click into that window (XTEST), then keys typed
        desktop.notices()               # [{"id", "rect"}] of the notification popups shown
        desktop.open_notice(notice)     # what opens what it tells of (its body, or its button)
        desktop.click(x, y)
"""

import os
import re
import subprocess

import dbus

from desktop import HarnessError, XServer, selection_owned, wait_until
from desktopsession import PrivateSession


class X11Desktop(PrivateSession):
    name = "X11"
    services = ()
    session_env = {}

    def __init__(self, user, installed=None, screen="1280x800", timeout=60.0):
        super().__init__(user, f"zentrova-{self.name.lower()}-", self.services, installed)
        self._bus = None
        self.xserver = None
        try:
            self.prepare_folders(self.home_files())
            self.xserver = XServer(screen)
            self.display = self.xserver.display
            self.start_buses(self.env())
            self.start_desktop(timeout)
        except BaseException:
            self.close()
            raise

    def home_files(self):
        return {}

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

    def _x(self, *command):
        result = subprocess.run(command, env={**os.environ, "DISPLAY": self.display}, capture_output=True,
                                text=True, timeout=20)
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
