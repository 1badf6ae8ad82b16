"""How the real program draws its page. Where the user can reach no graphics device (this test
hides any the machine has), it draws by the processor and loads no OpenGL driver, not even
Mesa's emulated one, and a job still arrives in the page. A user who set how Qt draws keeps that:
with Qt Quick's OpenGL named, the page is drawn through OpenGL (here the emulated driver). Either
way the window shows the page as the dashboard styled it, pixel for pixel the same.
"""

import os
import subprocess
import time
import unittest

from harness import Session, SpoolTestCase, _Xlib, wait_until

JOB = b"%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (Drawn) show\nshowpage\n"
# The demo dashboard's header: a band of this colour across the page's top.
HEADER_COLOUR = 0x24425E
GRAPHICS_DEVICES = "/dev/dri"
# Any OpenGL driver Mesa loads, hardware or emulated (swrast_dri.so, iris_dri.so, libLLVM).
OPENGL_DRIVER_MARKS = ("_dri.so", "libLLVM", "libGLX_mesa", "libEGL_mesa")
# A text field's blinking caret may be drawn in one picture and not in the other.
CARET_PIXELS = 200


def loaded_opengl_drivers(pid):
    with open(f"/proc/{pid}/maps") as maps:
        paths = {line.split()[-1] for line in maps if len(line.split()) >= 6}
    return sorted(path for path in paths if any(mark in os.path.basename(path) for mark in OPENGL_DRIVER_MARKS))


def window_pixels(session, window, top=None):
    """The window's pixels as the screen shows them; its top rows alone when top is given."""
    x, y, width, height = window.rect
    with _Xlib(session.display) as xlib:
        return xlib.pixels((x, y, width, top or height))


def header_drawn(session, window):
    pixels = window_pixels(session, window, top=40)
    return pixels.count(HEADER_COLOUR) > len(pixels) // 2


class TestDrawing(SpoolTestCase):
    @classmethod
    def setUpClass(cls):
        # The tests run in a mount namespace of their own: an empty folder over the devices
        # hides them from this test's programs alone.
        cls.devices_hidden = os.path.isdir(GRAPHICS_DEVICES)
        if cls.devices_hidden:
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=755", "none", GRAPHICS_DEVICES],
                           check=True)

    @classmethod
    def tearDownClass(cls):
        if cls.devices_hidden:
            subprocess.run(["umount", GRAPHICS_DEVICES], check=True)

    def login_page_shown(self, session, env=None):
        """Starts the program; returns it and its window once the login page is drawn there."""
        app = session.start_app(env=env)
        session.dashboard.wait_for_request("/login/app.php", timeout=60)
        window = session.wait_for_window(timeout=60)
        wait_until(lambda: header_drawn(session, window), 30, f"the page's header drawn in {window}")
        return app, window

    def takes_a_job(self, session, app):
        session.dashboard.control({"autosend": True})
        job = self.drop("drawn.ps", JOB)
        app.wait_for_log(f"Deleted source: {job}", timeout=60)
        wait_until(session.dashboard.uploads, 60, "the job sent from the page")

    def test_without_a_graphics_device_the_page_is_drawn_with_no_opengl_loaded(self):
        with Session() as session:
            app, _ = self.login_page_shown(session)
            self.assertIn("Drawing: software (no graphics device to draw with)", app.log())
            self.assertEqual(loaded_opengl_drivers(app.process.pid), [])
            self.takes_a_job(session, app)

    def test_drawing_the_user_chose_is_kept_and_the_page_looks_the_same(self):
        pictures = []
        for env in ({}, {"QT_QUICK_BACKEND": "rhi"}):
            with Session() as session:
                app, window = self.login_page_shown(session, env)
                # Whatever the page still lays out or loads has settled.
                time.sleep(2)
                pictures.append(window_pixels(session, window))
                if env:
                    self.assertIn("Drawing: as the environment sets it", app.log())
                    self.assertNotEqual(loaded_opengl_drivers(app.process.pid), [])
                    self.takes_a_job(session, app)
        software, opengl = pictures
        self.assertEqual(len(software), len(opengl))
        differing = sum(1 for ours, theirs in zip(software, opengl) if ours != theirs)
        self.assertLessEqual(differing, CARET_PIXELS, f"{differing} of {len(software)} pixels differ")


if __name__ == "__main__":
    unittest.main()
