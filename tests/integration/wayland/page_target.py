#!/usr/bin/python3
# A text field in a browser for the Wayland tests: serves a page with one focused text area
# on 127.0.0.1 and writes what the page reports: OUT (the area's whole text, at each change)
# and OUT.ready (once the area has the focus). Prints "URL http://127.0.0.1:PORT/" once
# listening; runs until killed.
#   page_target.py OUT
import http.server
import os
import sys

OUT = sys.argv[1]
PAGE = b"""<!doctype html><meta charset="utf-8"><title>page target</title>
<textarea id="t" autofocus style="width:95vw;height:90vh"></textarea>
<script>
const t = document.getElementById('t');
const send = (path, body) => fetch(path, {method: 'POST', body: body});
t.addEventListener('input', () => send('/text', t.value));
t.addEventListener('focus', () => send('/ready', ''));
t.focus();
if (document.hasFocus()) send('/ready', '');
window.addEventListener('focus', () => { t.focus(); send('/ready', ''); });
</script>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        target = OUT if self.path == "/text" else OUT + ".ready"
        with open(target + ".tmp", "wb") as f:
            f.write(body)
        os.replace(target + ".tmp", target)
        self.send_response(204)
        self.end_headers()

    def log_message(self, *_):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("URL http://127.0.0.1:%d/" % server.server_address[1], flush=True)
server.serve_forever()
