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

    def start_once(self):
        """One start of the launcher running `cat $PARLOVO_SETTINGS`: (settings, password, stderr)."""
        env = {k: v for k, v in os.environ.items() if k != "PARLOVO_DEMO_PASSWORD"}
        run = subprocess.run([harness.START, "--state-dir", self.state, "--", "sh", "-c", 'cat "$PARLOVO_SETTINGS"'],
                             capture_output=True, text=True, timeout=280, env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        settings = json.loads(run.stdout[run.stdout.index("{"):])
        password = next(line.split()[-1] for line in run.stdout.splitlines() if line.strip().startswith("password"))
        return settings, password, run.stderr

    def test_the_ports_and_the_password_stay_and_a_taken_port_is_replaced(self):
        first, password, _ = self.start_once()
        again, password_again, _ = self.start_once()
        taken_port = urllib.parse.urlsplit(first["authURL"]).port
        blocker = socket.socket()
        self.addCleanup(blocker.close)
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("127.0.0.1", taken_port))
        blocker.listen()
        moved, password_moved, said = self.start_once()
        blocker.close()
        after, _, _ = self.start_once()

        self.assertEqual((again["authURL"], again["relayURL"]), (first["authURL"], first["relayURL"]))
        self.assertEqual(password_again, password)
        self.assertNotEqual(moved["authURL"], first["authURL"])
        self.assertEqual(moved["relayURL"], first["relayURL"])
        self.assertEqual(password_moved, password)
        self.assertIn(f"port {taken_port} is taken", said)
        self.assertEqual(after["authURL"], moved["authURL"])  # the new port is the one kept
        self.assertEqual(os.stat(os.path.join(self.state, "demo-password")).st_mode & 0o777, 0o600)

    def test_stopping_the_launcher_stops_both_services(self):
        services = harness.DevServices(state_dir=self.state)
        self.assertEqual(os.stat(os.path.join(self.state, "devservices.json")).st_mode & 0o777, 0o600)

        services.stop()

        self.assertEqual(services.process.returncode, 0)
        self.assertFalse(answers(services.settings["authURL"]) or answers(services.settings["relayURL"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
