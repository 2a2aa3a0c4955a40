#!/usr/bin/env python3
"""A test auth server speaking the REST subset the account client uses, over real HTTP.

  POST /auth/v1/token?grant_type=password        e-mail and password against a user table
  POST /auth/v1/token?grant_type=refresh_token   refresh tokens rotate; a used one is refused;
                                                 a missing one or one not of this server's
                                                 form is refused as the real server does
  POST /auth/v1/recover                          always 200 "{}"
  GET  /auth/v1/authorize?provider=google&redirect_to=URL
                                                 302 to URL#access_token=...&refresh_token=...
  GET  /auth/v1/authorize?provider=google&redirect_to=URL&code_challenge=C&code_challenge_method=s256
                                                 302 to URL?code=... (the code exchange)
  POST /auth/v1/token?grant_type=pkce            {"auth_code","code_verifier"}: the session, once

Every request must carry the "apikey" header given with --anon-key (else the gateway's
401 {"message", "hint"}). Sessions carry an HS256 JSON Web Token with "sub" and "email".
Errors come in the shape "error_shape" chooses: the older {"error", "error_description"}
or the newer {"code", "error_code", "msg"}.

Control (not recorded), JSON bodies:
  POST /_control/reset                  forget users, tokens, scripts and recorded requests
  POST /_control/users   [{"email","password","id","confirmed"}]   add or replace users
  POST /_control/config  {"expires_in": N, "error_shape": "oauth"|"msg", "oauth_email": E}
  POST /_control/script  {"path": "/auth/v1/token", "status": 500, "body": "...",
                          "content_type": "text/html", "delay": 2.5, "drop": true}
                         (or a list of them) answers the next request whose path starts with
                         "path" this way instead of the normal answer; each entry is used once
  GET  /_control/requests               the recorded requests, oldest first
  POST /_control/expire  {"refresh_token": T}   forget a refresh token (revoked elsewhere)

Prints "PORT <n>" on standard output once it listens. Ends on SIGTERM or EOF of --stdin-watch.
"""
import argparse
import base64
import hashlib
import hmac
import json
import secrets
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_USERS = [
    {"email": "ada@example.com", "password": "correct horse battery staple", "id": "11111111-1111-4111-8111-111111111111", "confirmed": True},
    {"email": "new@example.com", "password": "unconfirmed pass", "id": "22222222-2222-4222-8222-222222222222", "confirmed": False},
]


class State:
    def __init__(self, anon_key):
        self.lock = threading.Lock()
        self.anon_key = anon_key
        self.reset()

    def reset(self):
        self.users = {u["email"]: dict(u) for u in DEFAULT_USERS}
        self.refresh_tokens = {}  # token -> {"email": ..., "used": bool}
        self.flows = {}  # sign-in code -> {"email", "challenge", "method"}
        self.scripts = []
        self.requests = []
        self.expires_in = 3600
        self.error_shape = "oauth"
        self.oauth_email = "ada@example.com"
        self.counter = 0


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def make_jwt(user, expires_in):
    now = int(time.time())
    header = b64url(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode())
    payload = b64url(json.dumps({"sub": user["id"], "email": user["email"], "aud": "authenticated",
                                 "role": "authenticated", "iat": now, "exp": now + expires_in,
                                 "session_id": secrets.token_hex(8)},
                                separators=(",", ":")).encode())
    signature = hmac.new(b"peer-secret", f"{header}.{payload}".encode(), hashlib.sha256).digest()
    return f"{header}.{payload}.{b64url(signature)}"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection: a dropped one is never retried
    server_version = "AuthPeer/1"

    def log_message(self, fmt, *args):
        pass

    # --- plumbing -------------------------------------------------------------------------
    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, status, body, content_type="application/json", headers=None):
        data = body if isinstance(body, bytes) else (body if isinstance(body, str) else json.dumps(body)).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def _error(self, status, code, description):
        st = self.server.state
        if st.error_shape == "msg":
            self._send(status, {"code": status, "error_code": code, "msg": description})
        else:
            self._send(status, {"error": code, "error_description": description})

    # --- dispatch -------------------------------------------------------------------------
    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def _handle(self, method):
        st = self.server.state
        parsed = urllib.parse.urlsplit(self.path)
        body = self._read_body()
        if parsed.path.startswith("/_control/"):
            return self._control(parsed.path, body)
        with st.lock:
            st.requests.append({
                "method": method, "path": parsed.path, "query": parsed.query,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("utf-8", "replace"),
            })
            script = next((s for s in st.scripts if parsed.path.startswith(s.get("path", ""))), None)
            if script:
                st.scripts.remove(script)
        if script:
            return self._scripted(script)
        if self.headers.get("apikey") != st.anon_key:
            return self._send(401, {"message": "Invalid API key", "hint": "Check the project's anon key."})
        query = urllib.parse.parse_qs(parsed.query)
        if method == "POST" and parsed.path == "/auth/v1/token":
            return self._token(query.get("grant_type", [""])[0], body)
        if method == "POST" and parsed.path == "/auth/v1/recover":
            return self._send(200, {})
        if method == "GET" and parsed.path == "/auth/v1/authorize":
            return self._authorize(query)
        self._send(404, {"message": "no route"})

    def _scripted(self, script):
        time.sleep(float(script.get("delay", 0)))
        if script.get("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass
            return
        self._send(int(script.get("status", 200)), script.get("body", ""), script.get("content_type", "application/json"),
                   script.get("headers"))

    # --- the auth REST subset -------------------------------------------------------------
    def _session(self, user):
        st = self.server.state
        with st.lock:
            st.counter += 1
            refresh = f"rt-{st.counter}-{secrets.token_hex(6)}"
            st.refresh_tokens[refresh] = {"email": user["email"], "used": False}
            expires_in = st.expires_in
        return {
            "access_token": make_jwt(user, expires_in), "token_type": "bearer", "expires_in": expires_in,
            "expires_at": int(time.time()) + expires_in, "refresh_token": refresh,
            "user": {"id": user["id"], "aud": "authenticated", "role": "authenticated", "email": user["email"],
                     "email_confirmed_at": "2024-01-01T00:00:00Z" if user.get("confirmed") else None},
        }

    def _token(self, grant_type, body):
        st = self.server.state
        try:
            payload = json.loads(body or b"null")
        except ValueError:
            return self._error(400, "bad_json", "Could not parse request body as JSON")
        if not isinstance(payload, dict):
            return self._error(400, "bad_json", "Could not parse request body as JSON")
        if grant_type == "password":
            with st.lock:
                user = st.users.get(payload.get("email"))
            if not user or user["password"] != payload.get("password"):
                return self._error(400, "invalid_grant" if st.error_shape == "oauth" else "invalid_credentials",
                                   "Invalid login credentials")
            if not user.get("confirmed"):
                return self._error(400, "invalid_grant" if st.error_shape == "oauth" else "email_not_confirmed",
                                   "Email not confirmed")
            return self._send(200, self._session(user))
        if grant_type == "refresh_token":
            token = payload.get("refresh_token")
            if not isinstance(token, str) or not token:
                return self._error(400, "invalid_request" if st.error_shape == "oauth" else "validation_failed",
                                   "refresh_token required")
            if not token.startswith("rt-"):
                # Not a token this server could have issued: malformed.
                return self._error(400, "invalid_grant" if st.error_shape == "oauth" else "validation_failed",
                                   "Refresh token is not valid")
            with st.lock:
                entry = st.refresh_tokens.get(token)
                used = bool(entry and entry["used"])
                if entry:
                    entry["used"] = True  # rotation: each refresh token buys one session
                user = st.users.get(entry["email"]) if entry else None
            if not entry or not user:
                return self._error(400, "invalid_grant" if st.error_shape == "oauth" else "refresh_token_not_found",
                                   "Invalid Refresh Token: Refresh Token Not Found")
            if used:
                return self._error(400, "invalid_grant" if st.error_shape == "oauth" else "refresh_token_already_used",
                                   "Invalid Refresh Token: Already Used")
            return self._send(200, self._session(user))
        if grant_type == "pkce":
            code, verifier = payload.get("auth_code"), payload.get("code_verifier")
            if not isinstance(code, str) or not isinstance(verifier, str) or not code or not verifier:
                return self._error(400, "validation_failed",
                                   "invalid request: both auth code and code verifier should be non-empty")
            with st.lock:
                flow = st.flows.get(code)
                user = st.users.get(flow["email"]) if flow else None
            if not flow or not user:
                return self._error(404, "flow_state_not_found", "invalid flow state, no valid flow state found")
            if flow["method"] == "s256":
                digest = hashlib.sha256(verifier.encode("ascii", "replace")).digest()
                computed = base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")
            else:
                computed = verifier
            if not hmac.compare_digest(computed, flow["challenge"]):
                return self._error(400, "bad_code_verifier",
                                   "code challenge does not match previously saved code verifier")
            with st.lock:
                if st.flows.pop(code, None) is None:  # redeemed meanwhile: once only
                    user = None
            if not user:
                return self._error(404, "flow_state_not_found", "invalid flow state, no valid flow state found")
            return self._send(200, self._session(user))
        return self._error(400, "unsupported_grant_type", "Unsupported grant type")

    def _authorize(self, query):
        st = self.server.state
        if query.get("provider", [""])[0] != "google" or not query.get("redirect_to"):
            return self._error(400, "validation_failed", "Unsupported provider")
        with st.lock:
            user = st.users.get(st.oauth_email)
        challenge = query.get("code_challenge", [""])[0]
        if challenge:
            method = query.get("code_challenge_method", [""])[0].lower()
            if method not in ("s256", "plain"):
                return self._error(400, "validation_failed", "code challenge method not supported")
            code = secrets.token_hex(16)
            with st.lock:
                st.flows[code] = {"email": user["email"], "challenge": challenge, "method": method}
            target = query["redirect_to"][0]
            joiner = "&" if "?" in target else "?"
            return self._send(302, "", "text/plain", {"Location": f"{target}{joiner}code={code}"})
        session = self._session(user)
        fragment = urllib.parse.urlencode({
            "access_token": session["access_token"], "expires_at": session["expires_at"],
            "expires_in": session["expires_in"], "provider_token": "google-provider-token",
            "refresh_token": session["refresh_token"], "token_type": "bearer",
        })
        self._send(302, "", "text/plain", {"Location": query["redirect_to"][0] + "#" + fragment})

    # --- control --------------------------------------------------------------------------
    def _control(self, path, body):
        st = self.server.state
        try:
            payload = json.loads(body) if body else None
        except ValueError:
            return self._send(400, {"message": "bad control JSON"})
        with st.lock:
            if path == "/_control/reset":
                st.reset()
            elif path == "/_control/users":
                for u in payload:
                    st.users[u["email"]] = {"confirmed": True, "id": secrets.token_hex(8), **u}
            elif path == "/_control/config":
                st.expires_in = int(payload.get("expires_in", st.expires_in))
                st.error_shape = payload.get("error_shape", st.error_shape)
                st.oauth_email = payload.get("oauth_email", st.oauth_email)
            elif path == "/_control/script":
                st.scripts.extend(payload if isinstance(payload, list) else [payload])
            elif path == "/_control/expire":
                st.refresh_tokens.pop(payload.get("refresh_token"), None)
            elif path == "/_control/requests":
                return self._send(200, json.dumps(st.requests))
            else:
                return self._send(404, {"message": "no control route"})
        self._send(200, {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--anon-key", default="test-anon-key")
    parser.add_argument("--stdin-watch", action="store_true", help="exit when standard input closes")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State(args.anon_key)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"PORT {server.server_address[1]}", flush=True)
    if args.stdin_watch:
        threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
