"""The real program on a real KDE Plasma desktop on Wayland (kwin_wayland with XWayland,
plasmashell; plasmaxfce.py), as a normal user, against the demo dashboard, on the platform the
program picks there (XWayland) and on Qt's Wayland platform."""

import unittest

from desktopcases import DesktopCases
from plasmaxfce import KdeWaylandDesktop


class TestKdePlasmaWaylandDefault(DesktopCases, unittest.TestCase):
    desktop_class = KdeWaylandDesktop
    user = "zvkdew"
    expected = {"hidden start": "front", "covered": "front", "second start": "front", "notice click": "front"}


class TestKdePlasmaWaylandQtWayland(DesktopCases, unittest.TestCase):
    desktop_class = KdeWaylandDesktop
    user = "zvkdeq"
    app_extra = {"QT_QPA_PLATFORM": "wayland"}
    expected = {"hidden start": "front", "covered": "attention", "second start": "attention"}
    not_yet = {"notice click": "the click asks the window up, yet KWin keeps it back and the notice's popup "
                               "takes the focus; whether the click's activation token reaches Qt is not yet known"}


if __name__ == "__main__":
    unittest.main()
