"""The program's own clients against the development services: parlovoctl signs in as the demo
user (on a keyring of this test alone) and transcribes speech made by flite through the relay."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

harness.skip_outside_test_env()

CTL = os.path.join(os.environ.get("PARLOVO_BUILD_DIR", ""), "tools", "parlovoctl", "parlovoctl")

work = None
services = None
processes = []
env = None


def start_private_keyring():
    """A D-Bus session and an unlocked gnome-keyring of our own: no other test meets our items."""
    bus = os.path.join(work, "bus")
    run_dir = os.path.join(work, "run")
    home = os.path.join(work, "home")
    os.makedirs(run_dir, mode=0o700)
    os.makedirs(home)
    processes.append(subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address=unix:path={bus}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    address = f"unix:path={bus}"
    if not harness.wait_until(lambda: os.path.exists(bus), 10):
        raise RuntimeError("dbus-daemon did not start")
    keyring_env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": address, "HOME": home,
                   "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_RUNTIME_DIR": run_dir}
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=keyring_env, cwd=work)
    keyring.stdin.write(b"x")
    keyring.stdin.close()
    processes.append(keyring)

    def owned():
        probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                               env=keyring_env, capture_output=True, text=True)
        return "boolean true" in probe.stdout

    if not harness.wait_until(owned, 20):
        raise RuntimeError("gnome-keyring did not start")
    return address


def setUpModule():
    global work, services, env
    if not os.access(CTL, os.X_OK):
        raise RuntimeError(f"parlovoctl is not built: {CTL}")
    work = tempfile.mkdtemp(prefix="devservices-ctl-")
    services = harness.DevServices()
    env = {**os.environ, "PARLOVO_SETTINGS": services.settings_path,
           "DBUS_SESSION_BUS_ADDRESS": start_private_keyring()}


def tearDownModule():
    if services:
        services.stop()
    for p in reversed(processes):
        p.terminate()
        p.wait(10)
    shutil.rmtree(work, ignore_errors=True)


def ctl(*args, stdin=""):
    return subprocess.run([CTL, *args], input=stdin, capture_output=True, text=True, env=env, timeout=180)


class ProgramClients(unittest.TestCase):
    def test_login_stores_a_session_that_the_token_check_accepts(self):
        login = ctl("login", "--email", services.info["demoEmail"], stdin=services.info["demoPassword"] + "\n")
        check = ctl("token", "--check")
        whoami = ctl("whoami")

        self.assertEqual(login.returncode, 0, login.stderr)
        self.assertIn("Signed in as demo@parlovo.test", login.stdout)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertIn("email: demo@parlovo.test", whoami.stdout)

    def test_a_wrong_password_is_refused_with_the_services_message(self):
        login = ctl("login", "--email", services.info["demoEmail"], stdin="not the password\n")

        self.assertEqual(login.returncode, 1)
        self.assertIn("Invalid login credentials", login.stderr)

    def test_transcribe_streams_speech_through_the_relay(self):
        wav, _ = harness.spoken_pcm(harness.SENTENCE, work)
        token = services.sign_in()["access_token"]

        # Paced in real time, as a microphone: the relay then only has the last words to
        # decode when the program finalizes.
        result = ctl("transcribe", wav, "--token-stdin", stdin=token + "\n")

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(harness.loosely_matches(result.stdout, harness.SENTENCE), result.stdout)
        self.assertIn("interim: ", result.stderr)
        self.assertNotIn(token, result.stdout + result.stderr)

    def test_transcribe_with_a_refused_token_fails(self):
        wav, _ = harness.spoken_pcm("hello", work)

        result = ctl("transcribe", wav, "--token", "not-a-token", "--fast")

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("could not connect to the recognition service", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
