"""Starts the development services for a test and speaks to them over real HTTP and WebSocket.

Every test script exits with 77 (skipped) outside scripts/test-env.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SOURCE_DIR = os.environ.get("PARLOVO_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
START = os.path.join(SOURCE_DIR, "tools", "devservices", "start")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "devservices"))

SENTENCE = "please send the quarterly report to the finance team before friday"
QUERY = ("encoding=linear16&sample_rate=16000&channels=1&model=nova-3&interim_results=true"
         "&smart_format=true&paragraphs=true&language=en")


def skip_outside_test_env():
    if not os.environ.get("PARLOVO_TEST_ENV"):
        print("skipped: run inside scripts/test-env", file=sys.stderr)
        sys.exit(77)


class DevServices:
    """tools/devservices/start on a private state folder; stop() ends it and its services."""

    def __init__(self, state_dir=None, extra_env=None, args=()):
        self.own_state = state_dir is None
        self.state_dir = state_dir or tempfile.mkdtemp(prefix="devservices-")
        env = {**os.environ, **(extra_env or {})}
        self.process = subprocess.Popen([START, "--state-dir", self.state_dir, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, text=True)
        line = self.process.stdout.readline()  # the first line comes once both services answer
        if not line.startswith("PARLOVO_SETTINGS="):
            self.process.wait(30)
            raise RuntimeError(f"the launcher did not start: {line!r} {self.process.stderr.read()}")
        self.settings_path = line.strip().partition("=")[2]
        with open(self.settings_path, encoding="utf-8") as f:
            self.settings = json.load(f)
        with open(os.path.join(os.path.dirname(self.settings_path), "devservices.json"), encoding="utf-8") as f:
            self.info = json.load(f)

    def stop(self, remove_state=True):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(30)
        self.process.stdout.close()
        self.process.stderr.close()
        if self.own_state and remove_state:
            shutil.rmtree(self.state_dir, ignore_errors=True)

    # --- auth -------------------------------------------------------------------------------
    def request(self, method, path, body=None, api_key=True, headers=None):
        """(status, JSON body or text, headers); never follows redirects."""
        data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
        all_headers = {"Content-Type": "application/json", **(headers or {})}
        if api_key:
            all_headers["apikey"] = self.settings["authAnonKey"] if api_key is True else api_key
        req = urllib.request.Request(self.settings["authURL"] + path, data=data, method=method, headers=all_headers)
        opener = urllib.request.build_opener(NoRedirect)
        try:
            with opener.open(req, timeout=30) as response:
                return response.status, decode(response.read()), dict(response.headers)
        except urllib.error.HTTPError as e:
            return e.code, decode(e.read()), dict(e.headers)

    def sign_in(self):
        status, session, _ = self.request("POST", "/auth/v1/token?grant_type=password",
                                          {"email": self.info["demoEmail"], "password": self.info["demoPassword"]})
        assert status == 200, session
        return session

    def relay_url(self, query=QUERY, path="/ws"):
        return f"{self.settings['relayURL']}{path}?{query}"


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def decode(raw):
    try:
        return json.loads(raw)
    except ValueError:
        return raw.decode("utf-8", "replace")


def spoken_pcm(text, folder):
    """16 kHz mono s16le samples of `text` spoken by flite, resampled with sox."""
    raw = os.path.join(folder, "speech.wav")
    wav = os.path.join(folder, "speech16.wav")
    subprocess.run(["flite", "-voice", "slt", "-t", text, "-o", raw], check=True)
    subprocess.run(["sox", raw, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", wav], check=True)
    with open(wav, "rb") as f:
        data = f.read()
    return wav, data[data.index(b"data") + 8:]


def words(text):
    return re.findall(r"[a-z']+", text.lower())


def loosely_matches(heard, expected, share=0.6):
    """The offline recogniser is imperfect: most of the expected words, in any order."""
    heard_words = set(words(heard))
    expected_words = words(expected)
    return sum(w in heard_words for w in expected_words) >= share * len(expected_words)


def wait_until(predicate, seconds=60):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True
