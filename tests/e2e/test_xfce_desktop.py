"""The real program on a real Xfce desktop (xfwm4, xfce4-notifyd, the panel's notification area;
plasmaxfce.py), as a normal user, against the demo dashboard: each case of desktopcases.py
brings the window to the front, the user having typed in another program just before; a click on
a notice's body opens the window."""

import unittest

from desktopcases import DesktopCases
from plasmaxfce import XfceDesktop


class TestXfce(DesktopCases, unittest.TestCase):
    desktop_class = XfceDesktop
    user = "zvxfce"
    expected = {"hidden start": "front", "covered": "front", "second start": "front", "notice click": "front"}


if __name__ == "__main__":
    unittest.main()
