#!/usr/bin/python3
"""Parlovo's development auth server: the auth REST subset the program speaks, on loopback.

  GET  /auth/v1/health                           liveness, no API key needed
  POST /auth/v1/token?grant_type=password        {"email","password"} -> session
  POST /auth/v1/token?grant_type=refresh_token   {"refresh_token"} -> new session; refresh
                                                 tokens rotate, a used one is refused
  POST /auth/v1/recover                          {"email"} -> 200 {} (no mail is sent)
  GET  /auth/v1/authorize?provider=google&redirect_to=URL&code_challenge=C&code_challenge_method=s256
                                                 302 to URL?code=<one-time code>, signed in as
                                                 the demo user; URL must be an allowed
                                                 callback page (its query, e.g. the program's
                                                 "state", is kept)
  POST /auth/v1/token?grant_type=pkce            {"auth_code","code_verifier"} -> session, once,
                                                 within 5 minutes, when SHA-256 of the verifier
                                                 is the challenge
  GET  /auth/v1/authorize?provider=google&redirect_to=URL   (no code_challenge)
                                                 302 to URL#access_token=...&refresh_token=...
                                                 (the older flow; the program refuses it)
  GET  /auth/callback/                           the callback page: hands code, state and an
                                                 error redirect's fields (never a token) to
                                                 parlovo://auth-callback
  GET  /signup, /dashboard                       placeholder pages

Every /auth/v1 request but health and authorize must carry the anonymous API key in the "apikey" header.
Access tokens are HS256 JSON Web Tokens signed with the key in --key-file, carrying "sub"
and "email"; the relay checks them with the same key.

Prints "PORT <n>" and "ANON_KEY <key>" on standard output once it listens; logs go to
standard error. The demo user's password comes from $PARLOVO_DEMO_PASSWORD (when it is unset,
a random one is made and printed on standard error). With --state-dir the refresh tokens
(their SHA-256 digests) and that made password (demo-password) survive a restart.
--fallback-port: when --port is taken, listen on a free one instead of failing. Ends on
SIGTERM or SIGINT.
"""
import argparse
import base64
import hashlib
import hmac
import json
import os
import secrets
import signal
import sys
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtokens  # noqa: E402

MAX_BODY_BYTES = 64 * 1024
FLOW_STATE_SECONDS = 5 * 60
USED_TOKEN_KEEP_SECONDS = 24 * 3600
TOKEN_KEEP_SECONDS = 60 * 24 * 3600


def log(message):
    print(f"auth: {message}", file=sys.stderr, flush=True)


def anon_key_for(key):
    # No iat or exp: the same signing key gives the same anonymous key after a restart, so a
    # settings file written earlier stays valid.
    return devtokens.sign({"iss": "parlovo-devservices", "role": "anon", "ref": "local"}, key)


class RefreshTokenStore:
    """Refresh tokens by SHA-256 digest: each buys one session, then is marked used."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.path = path
        self.entries = {}
        if path and os.path.exists(path):
            try:
                with open(path, encoding="utf-8") as f:
                    loaded = json.load(f)
                if isinstance(loaded, dict):
                    self.entries = {k: v for k, v in loaded.items() if isinstance(v, dict)}
            except (OSError, ValueError) as e:
                log(f"refresh tokens in {path} could not be read ({e}) — starting with none")

    @staticmethod
    def digest(token):
        return hashlib.sha256(token.encode("utf-8")).hexdigest()

    def issue(self, email, session_id):
        token = secrets.token_urlsafe(32)
        with self.lock:
            self.entries[self.digest(token)] = {"email": email, "session_id": session_id,
                                                "used": False, "issued": int(time.time())}
            self._save()
        return token

    def redeem(self, token):
        """Marks the token used. Returns (entry, None) or (None, reason)."""
        with self.lock:
            entry = self.entries.get(self.digest(token))
            if entry is None:
                return None, "Invalid Refresh Token: Refresh Token Not Found"
            if entry.get("used"):
                return None, "Invalid Refresh Token: Already Used"
            entry["used"] = True
            entry["usedAt"] = int(time.time())
            self._save()
            return dict(entry), None

    def _save(self):
        now = time.time()
        self.entries = {k: v for k, v in self.entries.items()
                        if now - v.get("issued", 0) < TOKEN_KEEP_SECONDS
                        and not (v.get("used") and now - v.get("usedAt", 0) > USED_TOKEN_KEEP_SECONDS)}
        if not self.path:
            return
        tmp = f"{self.path}.tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(self.entries, f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, self.path)


class FlowStateStore:
    """Pending browser sign-ins by one-time code: the challenge and who signed in, in memory."""

    def __init__(self):
        self.lock = threading.Lock()
        self.flows = {}

    def begin(self, email, challenge, method):
        code = str(uuid.uuid4())
        now = time.time()
        with self.lock:
            self.flows = {c: f for c, f in self.flows.items() if now - f["created"] < FLOW_STATE_SECONDS}
            self.flows[code] = {"email": email, "challenge": challenge, "method": method, "created": now}
        return code

    def redeem(self, code, verifier):
        """(email, None) once for the right verifier, else (None, (status, error_code, message))."""
        with self.lock:
            flow = self.flows.get(code)
            if flow is None:
                return None, (404, "flow_state_not_found", "invalid flow state, no valid flow state found")
            if time.time() - flow["created"] >= FLOW_STATE_SECONDS:
                del self.flows[code]
                return None, (422, "flow_state_expired", "invalid flow state, flow state has expired")
            if flow["method"] == "s256":
                digest = hashlib.sha256(verifier.encode("utf-8")).digest()
                computed = base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")
            else:
                computed = verifier
            if not hmac.compare_digest(computed.encode(), flow["challenge"].encode()):
                return None, (400, "bad_code_verifier", "code challenge does not match previously saved code verifier")
            del self.flows[code]
            return flow["email"], None


class AuthService:
    def __init__(self, key, demo_email, demo_password, expires_in, base_url, redirect_allow, refresh_store):
        self.key = key
        self.anon_key = anon_key_for(key)
        self.demo_email = demo_email.lower()
        self.demo_password = demo_password
        # A stable id: a session stored by the program stays the same user after a restart.
        self.demo_id = str(uuid.uuid5(uuid.NAMESPACE_DNS, self.demo_email))
        self.expires_in = expires_in
        self.base_url = base_url
        self.redirect_allow = redirect_allow
        self.refresh = refresh_store
        self.flows = FlowStateStore()

    def check_password(self, email, password):
        # Both comparisons always run, so the answer time does not tell which one failed.
        email_ok = hmac.compare_digest(email.strip().lower().encode(), self.demo_email.encode())
        password_ok = hmac.compare_digest(password.encode(), self.demo_password.encode())
        return email_ok and password_ok

    def session(self, email, method):
        now = int(time.time())
        session_id = str(uuid.uuid4())
        claims = {
            "iss": f"{self.base_url}/auth/v1", "sub": self.demo_id, "aud": "authenticated",
            "exp": now + self.expires_in, "iat": now, "email": email, "role": "authenticated",
            "session_id": session_id, "aal": "aal1", "amr": [{"method": method, "timestamp": now}],
        }
        return {
            "access_token": devtokens.sign(claims, self.key), "token_type": "bearer",
            "expires_in": self.expires_in, "expires_at": now + self.expires_in,
            "refresh_token": self.refresh.issue(email, session_id),
            "user": {"id": self.demo_id, "aud": "authenticated", "role": "authenticated", "email": email,
                     "email_confirmed_at": "2024-01-01T00:00:00Z", "app_metadata": {"provider": "email"}},
        }

    def redirect_allowed(self, url):
        try:
            parts = urllib.parse.urlsplit(url)
        except ValueError:
            return False
        if parts.fragment or not parts.scheme or not parts.netloc:
            return False
        bare = urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, "", ""))
        for allowed in self.redirect_allow:
            a = allowed.rstrip("/")
            if bare.rstrip("/") == a:
                return True
        return False


CALLBACK_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Parlovo sign-in</title></head>
<body style="font-family: sans-serif; margin: 3em">
<h1>Returning to Parlovo…</h1>
<p>If nothing happens, <a id="open" href="#">open Parlovo</a>.</p>
<script>
  // Only the one-time code, the program's state and an error redirect's fields go to the
  // program: the address becomes a command line (xdg-open starts "parlovo"), which every
  // local user can read, so a token never goes along. The code is worthless without the
  // verifier the program keeps in memory.
  var given = new URLSearchParams(window.location.search);
  new URLSearchParams(window.location.hash.substring(1)).forEach(function (value, key) {
    if (!given.has(key)) given.set(key, value);
  });
  var out = new URLSearchParams();
  ["code", "state", "error", "error_code", "error_description"].forEach(function (key) {
    if (given.has(key)) out.set(key, given.get(key));
  });
  var params = out.toString();
  var target = "parlovo://auth-callback?" + params;
  document.getElementById("open").href = target;
  if (out.has("code") || out.has("error")) window.location.replace(target);
</script>
</body></html>
"""

SIGNUP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Parlovo sign-up</title></head>
<body style="font-family: sans-serif; margin: 3em">
<h1>Sign-up is not available on the development server</h1>
<p>Sign in as the demo user printed by <code>tools/devservices/start</code>.</p>
</body></html>
"""

DASHBOARD_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Parlovo account</title></head>
<body style="font-family: sans-serif; margin: 3em">
<h1>Parlovo development account</h1>
<p>This is the demo user's dashboard on the development server; there is nothing to manage.</p>
</body></html>
"""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ParlovoDevAuth/1"

    def log_message(self, fmt, *args):
        pass  # request lines carry tokens in queries and fragments; we log our own lines

    @property
    def service(self):
        return self.server.service

    def _send(self, status, body, content_type="application/json", headers=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def _error(self, status, code, description):
        self._send(status, {"error": code, "error_description": description})

    def _read_json(self):
        """The request body as a JSON object, or None after answering with an error."""
        raw_length = self.headers.get("Content-Length")
        try:
            length = int(raw_length) if raw_length is not None else 0
        except ValueError:
            length = -1
        if length < 0:
            self.close_connection = True
            self._error(400, "invalid_request", "Invalid Content-Length")
            return None
        if length > MAX_BODY_BYTES:
            self.close_connection = True
            self._error(413, "request_too_large", "Request body too large")
            return None
        body = self.rfile.read(length) if length else b""
        try:
            payload = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            self._error(400, "invalid_request", "Could not parse request body as JSON")
            return None
        if not isinstance(payload, dict):
            self._error(400, "invalid_request", "Could not parse request body as JSON")
            return None
        return payload

    def _api_key_ok(self):
        key = self.headers.get("apikey")
        if not key:
            self._send(401, {"message": "No API key found in request", "msg": "No API key found in request"})
            return False
        try:
            devtokens.verify(key, self.service.key, role="anon")
        except devtokens.TokenError:
            self._send(401, {"message": "Invalid API key", "msg": "Invalid API key"})
            return False
        return True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/auth/v1/health":
            return self._send(200, {"name": "parlovo-devauth", "description": "Parlovo development auth server"})
        if url.path in ("/auth/callback", "/auth/callback/"):
            return self._send(200, CALLBACK_PAGE, "text/html; charset=utf-8")
        if url.path in ("/signup", "/signup/"):
            return self._send(200, SIGNUP_PAGE, "text/html; charset=utf-8")
        if url.path in ("/dashboard", "/dashboard/"):
            return self._send(200, DASHBOARD_PAGE, "text/html; charset=utf-8")
        if url.path == "/auth/v1/authorize":
            # The browser opens this address without our headers: no API key here, as with
            # the real service.
            return self._authorize(urllib.parse.parse_qs(url.query))
        self._send(404, {"msg": "Not found"})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path not in ("/auth/v1/token", "/auth/v1/recover"):
            self.close_connection = True
            return self._send(404, {"msg": "Not found"})
        if not self._api_key_ok():
            self.close_connection = True
            return None
        payload = self._read_json()
        if payload is None:
            return None
        if url.path == "/auth/v1/recover":
            return self._recover(payload)
        grant = urllib.parse.parse_qs(url.query).get("grant_type", [""])[0]
        if grant == "password":
            return self._password(payload)
        if grant == "refresh_token":
            return self._refresh(payload)
        if grant == "pkce":
            return self._pkce(payload)
        return self._error(400, "unsupported_grant_type", "Unsupported grant type")

    def _password(self, payload):
        email, password = payload.get("email"), payload.get("password")
        if not isinstance(email, str) or not isinstance(password, str) or not email or not password:
            return self._error(400, "invalid_request", "Missing email or password")
        if not self.service.check_password(email, password):
            log("password sign-in refused")
            return self._error(400, "invalid_grant", "Invalid login credentials")
        log("password sign-in of the demo user")
        self._send(200, self.service.session(self.service.demo_email, "password"))

    def _refresh(self, payload):
        token = payload.get("refresh_token")
        if not isinstance(token, str) or not token:
            return self._error(400, "invalid_request", "Missing refresh token")
        entry, reason = self.service.refresh.redeem(token)
        if entry is None:
            log(f"refresh refused — {reason}")
            return self._error(400, "invalid_grant", reason)
        log("refresh token exchanged")
        self._send(200, self.service.session(entry["email"], "token_refresh"))

    def _pkce_error(self, status, code, message):
        self._send(status, {"code": status, "error_code": code, "msg": message})

    def _pkce(self, payload):
        code, verifier = payload.get("auth_code"), payload.get("code_verifier")
        if not isinstance(code, str) or not isinstance(verifier, str) or not code or not verifier:
            return self._pkce_error(400, "validation_failed",
                                    "invalid request: both auth code and code verifier should be non-empty")
        email, refusal = self.service.flows.redeem(code, verifier)
        if email is None:
            log(f"code exchange refused — {refusal[1]}")
            return self._pkce_error(*refusal)
        log("code exchange: signed in the demo user through the browser route")
        self._send(200, self.service.session(email, "oauth"))

    def _recover(self, payload):
        email = payload.get("email")
        if not isinstance(email, str) or "@" not in email:
            return self._error(400, "invalid_request", "An email address is required")
        # Same answer for every address, as the real service: it does not reveal who has an
        # account.
        log("password reset requested — the development server sends no mail")
        self._send(200, {})

    def _authorize(self, query):
        provider = query.get("provider", [""])[0]
        redirect_to = query.get("redirect_to", [""])[0]
        if provider != "google":
            return self._error(400, "validation_failed", "Unsupported provider: provider is not enabled")
        if not self.service.redirect_allowed(redirect_to):
            # Tokens go only to a callback page we know; any other address would hand the
            # session to whoever wrote the link.
            log("authorize refused — redirect_to is not an allowed callback page")
            return self._error(400, "validation_failed", "redirect_to is not an allowed callback address")
        challenge = query.get("code_challenge", [""])[0]
        method = query.get("code_challenge_method", [""])[0].lower()
        if challenge or method:
            # The code exchange: the redirect carries a one-time code, the tokens come only
            # to whoever holds the verifier.
            if not challenge or method not in ("s256", "plain"):
                return self._pkce_error(400, "validation_failed",
                                        "PKCE flow requires code_challenge and a code_challenge_method of s256 or plain")
            code = self.service.flows.begin(self.service.demo_email, challenge, method)
            joiner = "&" if urllib.parse.urlsplit(redirect_to).query else "?"
            log("authorize: the demo user signed in; a one-time code goes to the callback page")
            return self._send(302, "", "text/plain", {"Location": f"{redirect_to}{joiner}code={code}"})
        session = self.service.session(self.service.demo_email, "oauth")
        values = {
            "access_token": session["access_token"], "expires_at": session["expires_at"],
            "expires_in": session["expires_in"], "refresh_token": session["refresh_token"],
            "token_type": "bearer", "provider_token": "development",
        }
        # The program's state value rides in the callback address; it goes back with the
        # session so that the program can tell its own sign-in from one a web page started.
        state = urllib.parse.parse_qs(urllib.parse.urlsplit(redirect_to).query).get("state")
        if state:
            values["state"] = state[0]
        fragment = urllib.parse.urlencode(values)
        log("authorize: signed in the demo user through the browser route")
        self._send(302, "", "text/plain", {"Location": f"{redirect_to}#{fragment}"})


def main():
    parser = argparse.ArgumentParser(description="Parlovo development auth server (loopback only)")
    parser.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--fallback-port", action="store_true", help="when --port is taken, listen on a free one")
    parser.add_argument("--key-file", required=True, help="signing key file (created when missing)")
    parser.add_argument("--state-dir", help="folder that keeps the refresh tokens across restarts")
    parser.add_argument("--demo-email", default="demo@parlovo.test")
    parser.add_argument("--expires-in", type=int, default=3600, help="access token lifetime, seconds")
    parser.add_argument("--redirect-allow", action="append", default=[],
                        help="an allowed redirect_to page (repeatable); default: our callback page")
    args = parser.parse_args()
    if args.expires_in <= 0:
        parser.error("--expires-in must be positive")

    key = devtokens.load_or_create_key(args.key_file)
    password = os.environ.get("PARLOVO_DEMO_PASSWORD") or ""
    if not password:
        if args.state_dir:
            password = devtokens.load_or_create_password(os.path.join(args.state_dir, "demo-password"))
        else:
            password = "demo-" + secrets.token_hex(4)
        log(f"demo user {args.demo_email} — password {password}")
    store_path = os.path.join(args.state_dir, "refresh-tokens.json") if args.state_dir else None

    try:
        server = devtokens.listen_port_or_free(lambda port: ThreadingHTTPServer(("127.0.0.1", port), Handler),
                                               args.port, args.fallback_port)
    except OSError as e:
        log(f"cannot listen on 127.0.0.1:{args.port} — {e.strerror or e}")
        return 1
    server.daemon_threads = True
    port = server.server_address[1]
    base = f"http://127.0.0.1:{port}"
    allow = args.redirect_allow or [f"{base}/auth/callback"]
    server.service = AuthService(key, args.demo_email, password, args.expires_in, base, allow,
                                 RefreshTokenStore(store_path))

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"PORT {port}", flush=True)
    print(f"ANON_KEY {server.service.anon_key}", flush=True)
    log(f"listening on {base}")
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
