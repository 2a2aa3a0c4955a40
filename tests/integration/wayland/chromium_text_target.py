#!/usr/bin/env python3
"""A text field in Chromium on Wayland for the delivery tests: a page with one textarea,
served from here, in a Chromium window of its own (--ozone-platform=wayland). The page sends
its content back once input has been quiet for 150 ms, and says when the field has the
keyboard focus: OUT gets the content, OUT.ready appears with the focus.

Usage: chromium_text_target.py OUT
"""
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

out = sys.argv[1]

PAGE = b"""<!doctype html><meta charset="utf-8"><title>Chromium target</title>
<textarea id="t" autofocus style="width:95vw;height:90vh"></textarea>
<script>
const t = document.getElementById("t");
let quiet = 0;
function send(path, body) { fetch(path, {method: "POST", body: body}); }
t.addEventListener("input", () => { clearTimeout(quiet); quiet = setTimeout(() => send("/text", t.value), 150); });
const ready = setInterval(() => {
  if (document.hasFocus() && document.activeElement === t) { send("/ready", ""); clearInterval(ready); }
  else t.focus();
}, 50);
</script>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/text":
            with open(out + ".tmp", "wb") as f:
                f.write(body)
            os.replace(out + ".tmp", out)
        elif self.path == "/ready":
            open(out + ".ready", "w").close()
        self.send_response(204)
        self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
profile = tempfile.mkdtemp(prefix="chromium-target.")
# Ended by the test: the browser goes with us.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
try:
    # The test user has no sandbox helper of its own; the page is ours.
    browser = subprocess.Popen([
        "chromium", "--ozone-platform=wayland", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--no-default-browser-check", "--password-store=basic", "--user-data-dir=" + profile,
        "--app=http://127.0.0.1:%d/" % server.server_address[1]])
    try:
        browser.wait()
    finally:
        browser.terminate()
        browser.wait()
finally:
    shutil.rmtree(profile, ignore_errors=True)
