"""Two local users on one machine. Another user plants folders named like the program's
conversion folders in the temporary folder that all users share, stuffed with files and
sub-folders that it keeps swapping for links to this user's documents, while this user's print
jobs convert: nothing outside the program's own folders may be touched, neither this user's
documents nor the other user's files, in 20 tries.

The program runs as this user (the test's, root); the other user is nobody (setpriv). The shared
temporary folder is one of the test's own, made as /tmp is (mode 1777), and given to the program
as its TMPDIR.
"""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

from harness import Session, SpoolTestCase, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
OTHER_USER = "nobody"
TRIES = 20
JOB = b"""%!PS-Adobe-3.0
%%Pages: 1
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Try number NUMBER) show
showpage
"""


def tree(folder):
    """Every file below the folder with its content, links not followed."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, folder)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as file:
                    found[relative] = file.read()
            else:
                found[relative] = None
    return found


class TestAnotherUsersPlantedFolders(SpoolTestCase):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("acting as another user needs root")
        if not shutil.which("setpriv"):
            self.skipTest("setpriv (util-linux) is not installed")
        self.other = pwd.getpwnam(OTHER_USER)

        # The user's documents, which the other user's links point at.
        self.documents = tempfile.mkdtemp(prefix="zentrova-documents-")
        self.addCleanup(shutil.rmtree, self.documents, ignore_errors=True)
        os.makedirs(os.path.join(self.documents, "letters"))
        for name, content in {"thesis.txt": b"years of work", "letters/mother.txt": b"dear mother",
                              "letters/bank.txt": b"account 4711"}.items():
            with open(os.path.join(self.documents, name), "wb") as file:
                file.write(content)
        self.documents_before = tree(self.documents)

        # The temporary folder that all users share, as /tmp is.
        self.shared = tempfile.mkdtemp(prefix="zentrova-shared-tmp-")
        self.addCleanup(shutil.rmtree, self.shared, ignore_errors=True)
        os.chmod(self.shared, 0o1777)

    def start_planter(self):
        stop_file = os.path.join(self.shared, "stop-planting")
        with open(os.path.join(HERE, "plantedfolders.py")) as script:
            source = script.read()
        planter = subprocess.Popen(
            ["setpriv", f"--reuid={self.other.pw_uid}", f"--regid={self.other.pw_gid}", "--clear-groups",
             "/usr/bin/python3", "-c", source, self.shared, self.documents, stop_file],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd="/")

        def stop():
            if planter.poll() is None:
                with open(stop_file, "w"):
                    pass
            output, errors = planter.communicate(timeout=60)
            if planter.returncode != 0:
                raise AssertionError(f"the planter failed: {errors.decode(errors='replace')}")
            return json.loads(output.decode().strip().splitlines()[-1])

        return planter, stop

    def test_planted_folders_lead_nowhere(self):
        planter, stop_planter = self.start_planter()
        self.addCleanup(lambda: planter.poll() is not None or planter.kill())
        wait_until(lambda: len([name for name in os.listdir(self.shared) if name.startswith("zentrova-converter-")])
                   == 4 or planter.poll() is not None, 30, "the other user's folders to be planted")
        self.assertIsNone(planter.poll(), "the planter ended early")

        with Session() as session:
            session.dashboard.control({"autosend": True})
            app = session.start_app("--hidden", env={"TMPDIR": self.shared})
            session.dashboard.wait_for_request("/login/app.php")
            for number in range(1, TRIES + 1):
                with self.subTest(try_number=number):
                    job = self.drop(f"try {number}.ps", JOB.replace(b"NUMBER", b"%d" % number))
                    app.wait_for_log(f"Deleted source: {job}", timeout=60)
                    self.assertEqual(tree(self.documents), self.documents_before)
            uploads = wait_until(lambda: len(session.dashboard.uploads()) >= TRIES and session.dashboard.uploads(),
                                 30, "every job's upload")
            self.assertEqual(len(uploads), TRIES)
            log = app.log()

        figures = stop_planter()
        self.assertEqual(tree(self.documents), self.documents_before)
        # The other user's folders were left to the other user.
        self.assertEqual(figures["markers_lost"], 0, figures)
        self.assertGreater(figures["swaps"], 0)
        planted = sorted(name for name in os.listdir(self.shared) if name.startswith("zentrova-converter-"))
        self.assertEqual(len(planted), 4)
        for name in planted:
            self.assertTrue(os.path.isfile(os.path.join(self.shared, name, "marker")), name)
        # The conversions' own folders were made elsewhere and are gone.
        self.assertEqual([line for line in log if " error: " in line], [])


if __name__ == "__main__":
    unittest.main()
