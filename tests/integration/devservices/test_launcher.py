"""The launcher: runs a command with the settings it wrote, passes its status through, and
leaves nothing behind; a stopped launcher stops both services."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import unittest
import urllib.parse

import harness

harness.skip_outside_test_env()


def answers(url):
    parts = urllib.parse.urlsplit(url)
    try:
        with socket.create_connection((parts.hostname, parts.port), timeout=5):
            return True
    except OSError:
        return False


class Launcher(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="devservices-launcher-")
        self.addCleanup(shutil.rmtree, self.state, True)

    def test_a_command_runs_with_the_settings_and_its_status_is_passed_through(self):
        script = 'cat "$PARLOVO_SETTINGS"; exit 3'

        run = subprocess.run([harness.START, "--state-dir", self.state, "--", "sh", "-c", script],
                             capture_output=True, text=True, timeout=280)

        self.assertEqual(run.returncode, 3, run.stderr)
        lines = run.stdout.splitlines()
        settings_path = lines[0].partition("=")[2]
        settings = json.loads(run.stdout[run.stdout.index("{"):])
        self.assertEqual(sorted(settings), ["authAnonKey", "authURL", "dashboardURL", "oauthCallbackURL",
                                            "relayURL", "signupURL", "updateFeedURL"])
        self.assertTrue(settings["relayURL"].startswith("ws://127.0.0.1:"))
        self.assertIn("demo@parlovo.test", run.stdout)
        self.assertFalse(os.path.exists(settings_path))
        self.assertFalse(os.path.exists(os.path.join(self.state, "devservices.json")))
        self.assertFalse(answers(settings["authURL"]) or answers(settings["relayURL"]))

    def test_stopping_the_launcher_stops_both_services(self):
        services = harness.DevServices(state_dir=self.state)
        self.assertEqual(os.stat(os.path.join(self.state, "devservices.json")).st_mode & 0o777, 0o600)

        services.stop()

        self.assertEqual(services.process.returncode, 0)
        self.assertFalse(answers(services.settings["authURL"]) or answers(services.settings["relayURL"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
