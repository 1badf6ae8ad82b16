"""The real program on a real KDE Plasma desktop on X11 (KWin with its default focus-stealing
prevention, plasmashell; plasmaxfce.py), as a normal user, against the demo dashboard: each case
of desktopcases.py brings the window to the front, the user having typed in another program
just before."""

import unittest

from desktopcases import DesktopCases
from plasmaxfce import KdeX11Desktop


class TestKdePlasmaX11(DesktopCases, unittest.TestCase):
    desktop_class = KdeX11Desktop
    user = "zvkde"
    expected = {"hidden start": "front", "covered": "front", "second start": "front", "notice click": "front"}


if __name__ == "__main__":
    unittest.main()
