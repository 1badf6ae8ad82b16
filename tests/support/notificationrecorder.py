#!/usr/bin/python3
"""A desktop notification service for tests: owns org.freedesktop.Notifications on the session
bus (a private one, on which no notification service of the machine's can be started: run it
under dbus-run-session --config-file=tests/support/session-bus.conf), records every notice it is
asked to show and plays the user's part on request. Needs Debian's python3-dbus and python3-gi.

    notificationrecorder.py [-- PROGRAM ARGS...]

With a program it runs that program once the service is ready and exits with its exit code;
without, it prints the bus address on a line "ready <address>" and serves until stopped.

Besides the notification interface, the object /recorder of the bus name com.zentrova.Recorder
answers on the interface of the same name:
    Notices() -> s              every Notify call so far as JSON: [{"id", "app_name",
                                "replaces_id", "app_icon", "summary", "body", "actions",
                                "hints", "expire_timeout"}, ...]
    Closed() -> s               the ids the program closed (CloseNotification) so far, as JSON
    Click(u id)                 the user clicks the notice: ActivationToken, then
                                ActionInvoked(id, "default")
    Invoke(u id, s action)      the user chooses one of its actions: ActionInvoked(id, action),
                                the notice kept when it is resident (as a server keeps it),
                                closed otherwise (NotificationClosed(id, 2))
    Dismiss(u id)               the user closes it: NotificationClosed(id, 2)
    SetPresent(b present)       gives up (or takes again) the service's name, as a desktop
                                without a notification service
"""

import json
import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
# The recorder's own name, which stays while the service's comes and goes.
CONTROL = "com.zentrova.Recorder"


def plain(value):
    """D-Bus values as JSON can hold them."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (dbus.Array, list)):
        return [plain(item) for item in value]
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    return int(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.notices = []
        self.closed = []
        self.next_id = 1

    @dbus.service.method(SERVICE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        notice_id = int(replaces_id) or self.next_id
        if not replaces_id:
            self.next_id += 1
        self.notices.append({"id": notice_id, "app_name": str(app_name), "replaces_id": int(replaces_id),
                             "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
                             "actions": plain(actions), "hints": plain(hints),
                             "expire_timeout": int(expire_timeout)})
        return dbus.UInt32(notice_id)

    @dbus.service.method(SERVICE, in_signature="u")
    def CloseNotification(self, notice_id):
        self.closed.append(int(notice_id))
        self.NotificationClosed(notice_id, 3)

    @dbus.service.method(SERVICE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(SERVICE, out_signature="ssss")
    def GetServerInformation(self):
        return ("notificationrecorder", "zentrova tests", "1.0", "1.2")

    @dbus.service.signal(SERVICE, signature="us")
    def ActionInvoked(self, notice_id, action_key):
        pass

    @dbus.service.signal(SERVICE, signature="us")
    def ActivationToken(self, notice_id, token):
        pass

    @dbus.service.signal(SERVICE, signature="uu")
    def NotificationClosed(self, notice_id, reason):
        pass


class Recorder(dbus.service.Object):
    def __init__(self, bus, notifications):
        super().__init__(bus, "/recorder")
        self.bus = bus
        self.notifications = notifications
        self.name = dbus.service.BusName(SERVICE, bus)
        self.control_name = dbus.service.BusName(CONTROL, bus)

    @dbus.service.method("com.zentrova.Recorder", out_signature="s")
    def Notices(self):
        return json.dumps(self.notifications.notices)

    @dbus.service.method("com.zentrova.Recorder", out_signature="s")
    def Closed(self):
        return json.dumps(self.notifications.closed)

    @dbus.service.method("com.zentrova.Recorder", in_signature="u")
    def Click(self, notice_id):
        self.notifications.ActivationToken(notice_id, "recorder-token")
        self.notifications.ActionInvoked(notice_id, "default")

    @dbus.service.method("com.zentrova.Recorder", in_signature="us")
    def Invoke(self, notice_id, action):
        self.notifications.ActionInvoked(notice_id, action)
        shown = [notice for notice in self.notifications.notices if notice["id"] == int(notice_id)]
        if not shown or not shown[-1]["hints"].get("resident"):
            self.notifications.NotificationClosed(notice_id, 2)

    @dbus.service.method("com.zentrova.Recorder", in_signature="u")
    def Dismiss(self, notice_id):
        self.notifications.NotificationClosed(notice_id, 2)

    @dbus.service.method("com.zentrova.Recorder", in_signature="b")
    def SetPresent(self, present):
        if present and self.name is None:
            self.name = dbus.service.BusName(SERVICE, self.bus)
        elif not present and self.name is not None:
            self.bus.release_name(SERVICE)
            self.name = None


def main():
    command = sys.argv[1:]
    if command[:1] == ["--"]:
        command = command[1:]
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("no session bus: run this under dbus-run-session")
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(bus, Notifications(bus))  # noqa: F841 (serves while referenced)
    loop = GLib.MainLoop()
    if not command:
        print("ready", os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
        loop.run()
        return 0
    program = subprocess.Popen(command)
    status = {}

    def ended(_pid, code):
        status["code"] = os.waitstatus_to_exitcode(code)
        loop.quit()

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, program.pid, ended)
    loop.run()
    code = status["code"]
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())
