"""The tests' private local users: a user removed while the backend looks users up never makes
another user unknown, as a backend that met an unknown user would hold that user's job. Runs as
root in a private mount namespace (tools/private-spool.sh).
"""

import subprocess
import sys
import unittest

from privatecups import PrivateUsers

# Looks the user up without end, as the backends of waiting jobs do; prints each miss.
LOOKUP_LOOP = """
import pwd, sys
while True:
    try:
        pwd.getpwnam(sys.argv[1])
    except KeyError:
        print("missed", flush=True)
"""


class TestPrivateUsers(unittest.TestCase):
    def test_removing_a_user_never_hides_another(self):
        users = PrivateUsers()
        try:
            users.add("zvstays")
            lookups = subprocess.Popen([sys.executable, "-c", LOOKUP_LOOP, "zvstays"], stdout=subprocess.PIPE,
                                       text=True)
            try:
                # Many users, so that writing the files out takes a while.
                for index in range(900):
                    users.add(f"zvmany{index}")
                for index in range(200):
                    users.remove(f"zvmany{index}")
            finally:
                lookups.kill()
                missed = lookups.communicate()[0].count("missed")
            self.assertEqual(missed, 0, f"the remaining user was unknown to {missed} lookups")
        finally:
            users.close()


if __name__ == "__main__":
    unittest.main()
