"""A real GNOME desktop for the tests: GNOME Shell, headless, with Wayland and XWayland, run as a
normal user (as root the shell shows a banner about the privileged user that never goes away).

The desktop has its own runtime folder and home, its own session bus and a stand-in system bus
(the shell ends at start without one; desktopsession.py, shared with the other desktops), and a small harness extension that turns on the shell's
unsafe mode, so the tests can ask it over org.gnome.Shell.Eval what has the focus, which windows
and notifications there are, and take screenshots; the extension also leaves the overview the
shell starts in, where no window gets the focus. The session bus lets root in, so the harness
talks to the shell directly.

    with GnomeDesktop(user, extensions=["ubuntu-appindicators@ubuntu.com"]) as desktop:
        desktop.env()                    # the environment of a program started in the session
        desktop.start_program(command, env=desktop.env())
        desktop.focus()                  # {"title", "wm_class", "x11"} of the focused window, or None
        desktop.windows()                # [{"title", "wm_class", "x11", "focus", "minimized", ...}]
        desktop.notifications()          # [{"source", "title", "body"}] in the message tray
        desktop.activate_notification(title)   # what a click on the notice does
        desktop.click(x, y, count=1)     # real clicks through the shell's own pointer
        desktop.activate_window(title)   # what the user's choice of a window does
        desktop.close_window(title)      # what its close button does
        desktop.tray_icons()             # [{"id", "title", "status", "centre"}] with AppIndicator
        desktop.open_menu_items()        # [{"label", "centre"}] of the open panel menu
        desktop.screenshot(path)
"""

import glob
import json
import os
import shutil
import time

import dbus

from desktop import HarnessError, wait_until
from desktopsession import PrivateSession

HARNESS_EXTENSION = "zentrova-test-harness@zentrova.example"
APPINDICATOR_EXTENSION = "ubuntu-appindicators@ubuntu.com"

_EXTENSION_JS = """\
const GLib = imports.gi.GLib;
const Main = imports.ui.main;

class Extension {
    enable() {
        // The shell's own notices about this test bed (unsafe mode, no display manager for the
        // screen lock) would cover what the tests look at and mix with the program's.
        Main.messageTray.connect('source-added', (tray, source) => {
            if (source.title === 'System Information')
                GLib.idle_add(GLib.PRIORITY_DEFAULT, () => source.destroy());
        });
        // Lets the tests call org.gnome.Shell.Eval and the screenshot interface.
        global.context.unsafe_mode = true;
        if (Main.layoutManager._startingUp)
            Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
    }

    disable() {
    }
}

function init() {
    return new Extension();
}
"""

# The settings (gsettings writes through dconf), accessibility, and the shell's helpers (among
# them its notification service): the services the session bus may start.
_SESSION_SERVICES = ("ca.desrt.dconf.service", "org.a11y.Bus.service", "org.gnome.Shell.")

# Describes a window for the tests; shared by the queries below.
_WINDOW_JS = """\
const describe = (w) => ({
    title: w.get_title(), wm_class: w.get_wm_class(),
    x11: w.get_client_type() === imports.gi.Meta.WindowClientType.X11,
    focus: w === global.display.focus_window, minimized: w.minimized,
    demands_attention: w.demands_attention,
    rect: (() => { const r = w.get_frame_rect(); return [r.x, r.y, r.width, r.height]; })(),
});
"""

# Where an actor is on the screen.
_ACTOR_JS = """\
const centre = (actor) => {
    const [x, y] = actor.get_transformed_position(), [w, h] = actor.get_transformed_size();
    return [Math.round(x + w / 2), Math.round(y + h / 2)];
};
"""


def _remove_display_locks(owner):
    """The X display locks (and sockets) the shell took for XWayland in the machine's /tmp, which
    outlive a shell that is stopped: those naming its process only."""
    for lock in glob.glob("/tmp/.X*-lock"):
        try:
            with open(lock) as file:
                if int(file.read().strip() or 0) != owner:
                    continue
        except (OSError, ValueError):
            continue
        display = os.path.basename(lock)[len(".X"):-len("-lock")]
        for path in (lock, f"/tmp/.X11-unix/X{display}"):
            if os.path.lexists(path):
                os.remove(path)


class GnomeDesktop(PrivateSession):
    def __init__(self, user, extensions=(), screen="1280x800", installed=None, timeout=30.0):
        """installed: {path below the home folder: path of a file} copied there before the shell
        starts (the user's own programs in .local/bin, on the session's search path; desktop
        entries and icons in .local/share). Copies, as the user may not reach the originals."""
        super().__init__(user, "zentrova-gnome-", _SESSION_SERVICES, installed)
        self.extensions = [HARNESS_EXTENSION, *extensions]
        self._bus = None
        self.shell = None
        try:
            extension = f".local/share/gnome-shell/extensions/{HARNESS_EXTENSION}"
            self.prepare_folders({
                f"{extension}/extension.js": _EXTENSION_JS,
                f"{extension}/metadata.json": json.dumps({
                    "uuid": HARNESS_EXTENSION, "name": "Zentrova test harness",
                    "description": "Unsafe mode and no overview at start, for tests", "shell-version": ["43"]}),
            })
            self.start_buses()
            self._enable_extensions()
            self.shell = self.start_program(["gnome-shell", "--headless", "--wayland", "--virtual-monitor", screen])
            self._wait_until_ready(timeout)
        except BaseException:
            self.close()
            raise

    # The session

    def base_env(self):
        env = super().base_env()
        env.update({"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome"})
        return env

    def env(self, extra=None):
        """The environment of a program the session starts: its Wayland display and XWayland."""
        env = self.base_env()
        env.update({"WAYLAND_DISPLAY": "wayland-0", "DISPLAY": self.x_display, "XAUTHORITY": self.x_authority})
        env.update(extra or {})
        return env

    def _enable_extensions(self):
        listed = ", ".join(f"'{uuid}'" for uuid in self.extensions)
        self.run("gsettings", "set", "org.gnome.shell", "enabled-extensions", f"[{listed}]")

    def _wait_until_ready(self, timeout):
        def ready():
            if self.shell.poll() is not None:
                raise HarnessError(f"gnome-shell ended with exit code {self.shell.returncode}:\n{self.shell_log()}")
            try:
                return self.eval("!imports.ui.main.layoutManager._startingUp && "
                                 "!imports.ui.main.overview.visible && !imports.ui.main.overview.animationInProgress")
            except dbus.DBusException:
                return False

        wait_until(ready, timeout, "GNOME Shell to start")
        self.x_display, self.x_authority = self._xwayland()

    def _xwayland(self):
        """The display and authority file of this shell's XWayland (it names the file in our
        runtime folder on its command line)."""
        def find():
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open(f"/proc/{entry}/cmdline", "rb") as file:
                        arguments = file.read().decode(errors="replace").split("\0")
                except OSError:
                    continue
                if (arguments and os.path.basename(arguments[0]) == "Xwayland" and "-auth" in arguments
                        and arguments[arguments.index("-auth") + 1].startswith(self.runtime + "/")):
                    return arguments[1], arguments[arguments.index("-auth") + 1]
            return None

        return wait_until(find, 10, "XWayland")

    def shell_log(self):
        return self.desktop_log()

    # Asking the shell

    def _shell(self, path="/org/gnome/Shell"):
        if self._bus is None:
            self._bus = dbus.bus.BusConnection(self.session_bus)
        return self._bus.get_object("org.gnome.Shell", path)

    def eval(self, script):
        """Runs the script in the shell; its last expression's value (turned into JSON there)."""
        success, result = self._shell().Eval(script, dbus_interface="org.gnome.Shell", timeout=20)
        if not success:
            raise HarnessError(f"the shell could not run {script!r}: {result}")
        return json.loads(result) if result else None

    def windows(self):
        """The normal windows on the desktop, the topmost last."""
        return self.eval(_WINDOW_JS + "global.display.sort_windows_by_stacking(global.get_window_actors()"
                         ".map(a => a.meta_window).filter(w => w.get_window_type() === "
                         "imports.gi.Meta.WindowType.NORMAL)).map(describe)")

    def focus(self):
        """The window with the keyboard focus, or None."""
        return self.eval(_WINDOW_JS + "global.display.focus_window ? describe(global.display.focus_window) : null")

    def notifications(self):
        """The notices in the message tray, each with the name of the source that sent it."""
        return self.eval("imports.ui.main.messageTray.getSources().flatMap(s => s.notifications.map("
                         "n => ({source: s.title, title: n.title, body: n.bannerBodyText || ''})))")

    def activate_notification(self, title):
        """What a click on the notice does: the shell activates it (its default action)."""
        found = self.eval(f"""(() => {{
            for (const source of imports.ui.main.messageTray.getSources())
                for (const notice of source.notifications)
                    if (notice.title === {json.dumps(title)}) {{ notice.activate(); return true; }}
            return false; }})()""")
        if not found:
            raise HarnessError(f"no notice titled {title!r} in the message tray")

    def click(self, x, y, count=1):
        """Clicks of the primary button at (x, y), through a pointer of the shell's own."""
        self.eval(f"""(() => {{
            const Clutter = imports.gi.Clutter, GLib = imports.gi.GLib;
            if (!global._zentrovaPointer)
                global._zentrovaPointer = Clutter.get_default_backend().get_default_seat()
                    .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
            const pointer = global._zentrovaPointer;
            pointer.notify_absolute_motion(GLib.get_monotonic_time(), {x}, {y});
            for (let i = 0; i < {count}; i++) {{
                pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
                                      Clutter.ButtonState.PRESSED);
                pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
                                      Clutter.ButtonState.RELEASED);
            }}
            return true; }})()""")

    def activate_window(self, title):
        """What the user's choice of a window does (a click on it, or the window switcher)."""
        self._on_window(title, "activate")

    def close_window(self, title):
        """What the window's close button does."""
        self._on_window(title, "delete")

    def _on_window(self, title, method):
        """Calls a method of the window with this title that takes the time of the user's action."""
        found = self.eval(f"""(() => {{
            const window = global.get_window_actors().map(a => a.meta_window)
                .find(w => w.get_title() === {json.dumps(title)});
            if (!window) return false;
            window.{method}(global.get_current_time());
            return true; }})()""")
        if not found:
            raise HarnessError(f"no window titled {title!r}")

    def tray_icons(self):
        """The icons in the panel's notification area (the AppIndicator extension), each with the
        id and title its program gave it and where it is: {"id", "title", "status", "centre"}."""
        return self.eval(_ACTOR_JS + """Object.entries(imports.ui.main.panel.statusArea)
            .filter(([role, a]) => role.startsWith('appindicator-') && a.visible).map(([, a]) => a)
            .map(a => ({id: a._indicator.id, title: a._indicator.title, status: a._indicator.status,
                        centre: centre(a)}))""")

    def open_menu_items(self):
        """The items of the panel menu that is open and in place: {"label", "centre"} each. While
        the menu still slides in, the shell ignores clicks on it, and its items are not yet where
        they come to rest; a user sees it there, and clicks, only after."""
        return self.eval(_ACTOR_JS + """(() => {
            const menu = imports.ui.main.panel.menuManager.activeMenu;
            if (!menu || !menu.isOpen) return [];
            if (['opacity', 'translation-x', 'translation-y'].some(p => menu.actor.get_transition(p)))
                return [];
            return menu._getMenuItems().filter(i => i.label && i.visible)
                .map(i => ({label: i.label.text, centre: centre(i)}));
        })()""")

    def screenshot(self, path):
        """The whole screen, as the user sees it, into a PNG file at path."""
        # The shell writes the file as the session's user: into the runtime folder, then moved.
        inside = os.path.join(self.runtime, f"screenshot-{time.monotonic_ns()}.png")
        success, written = self._shell("/org/gnome/Shell/Screenshot").Screenshot(
            False, False, inside, dbus_interface="org.gnome.Shell.Screenshot", timeout=20)
        if not success:
            raise HarnessError("the shell took no screenshot")
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        shutil.move(str(written), path)
        # The session's user exists only in the test's namespace: the file is the caller's.
        os.chown(path, os.getuid(), os.getgid())
        return path

    # The end

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._bus is not None:
            self._bus.close()
            self._bus = None
        # The shell first, then the buses it uses.
        self.stop_programs()
        if self.shell:
            _remove_display_locks(self.shell.pid)
        super().close()
