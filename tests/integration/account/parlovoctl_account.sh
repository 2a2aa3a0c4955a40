#!/usr/bin/env bash
# parlovoctl login, whoami, token --check and logout against the auth peer, on a real
# gnome-keyring of this test alone (its own D-Bus), checked item by item with secret-tool.
set -euo pipefail
[ -n "${PARLOVO_TEST_ENV:-}" ] || { echo "needs scripts/test-env"; exit 77; }
ctl="$PARLOVO_BUILD_DIR/tools/parlovoctl/parlovoctl"
peer="$PARLOVO_SOURCE_DIR/tests/peers/auth/auth_peer.py"
python=/usr/bin/python3; [ -x "$python" ] || python=python3
# shellcheck source=../../../scripts/lib/desktop.sh
source "$(dirname "$0")/../../../scripts/lib/desktop.sh"
work=$(mktemp -d)
desktop_init "$work"

# A private bus and keyring, so that no other test's session meets ours.
mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
desktop_start_bus "$work/bus" || fail "dbus-daemon did not start"
desktop_start_keyring HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_RUNTIME_DIR="$work/run" ||
  fail "gnome-keyring did not start"

"$python" "$peer" --port 0 >"$work/port" &
desktop_track $!
wait_for 5 grep -q PORT "$work/port" 2>/dev/null
port=$(awk '/PORT/ {print $2}' "$work/port")
base="http://127.0.0.1:$port"
printf '{"authURL":"%s","authAnonKey":"test-anon-key"}' "$base" >"$work/settings.json"
export PARLOVO_SETTINGS="$work/settings.json"

item() { secret-tool lookup service com.parlovo.app.auth account "$1" 2>/dev/null; }
refreshes() { curl -s "$base/_control/requests" | "$python" -c 'import json,sys; print(sum(r["query"]=="grant_type=refresh_token" for r in json.load(sys.stdin)))'; }
run() { set +e; out=$("$ctl" "$@" 2>&1); status=$?; set -e; }
# truncated_answer PATH SECRET: the next request to PATH gets a 200 whose JSON is cut off
# inside a token that holds SECRET.
truncated_answer() {
  "$python" - "$base" "$1" "$2" <<'PY'
import json, sys, urllib.request
base, path, secret = sys.argv[1:]
body = '{"access_token":"eyJhbGciOiJIUzI1NiJ9.' + secret
urllib.request.urlopen(urllib.request.Request(base + "/_control/script", method="POST",
    data=json.dumps({"path": path, "status": 200, "body": body}).encode()))
PY
}
# no_leak SECRET WHAT: neither the command's output nor any log file holds SECRET.
no_leak() {
  ! grep -qF "$1" <<<"$out" || fail "$2: the output holds the token text: $out"
  ! grep -rqF "$1" "$XDG_CACHE_HOME" 2>/dev/null || fail "$2: a log file holds the token text"
}

# Not signed in yet; bad input never reaches the service.
run whoami;                      [ $status -eq 1 ] && grep -q "not signed in" <<<"$out" || fail "whoami before login: $status $out"
run login --email ada@example.com --password x
[ $status -eq 2 ] && grep -q "never from the command line" <<<"$out" || fail "password argument: $status $out"
set +e; out=$(printf '\n' | "$ctl" login --email ada@example.com 2>&1); status=$?; set -e
[ $status -eq 2 ] && grep -q "no password given" <<<"$out" || fail "empty password: $status $out"
set +e; out=$(printf 'wrong\n' | "$ctl" login --email ada@example.com 2>&1); status=$?; set -e
[ $status -eq 1 ] && grep -q "sign-in failed: Invalid login credentials" <<<"$out" || fail "wrong password: $status $out"
set +e; out=$(printf 'unconfirmed pass\n' | "$ctl" login --email new@example.com 2>&1); status=$?; set -e
[ $status -eq 1 ] && grep -q "Check your email for a confirmation link, then sign in." <<<"$out" || fail "unconfirmed: $status $out"

# A truncated answer holding a token: the error says the answer is broken, never what it read.
secret="TruncatedSecret$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
truncated_answer /auth/v1/token "$secret"
set +e; out=$(printf 'correct horse battery staple\n' | "$ctl" login --email ada@example.com 2>&1); status=$?; set -e
[ $status -eq 1 ] && grep -q "sign-in failed: The server's answer is not valid JSON" <<<"$out" || fail "truncated sign-in answer: $status $out"
no_leak "$secret" "truncated sign-in answer"
[ -z "$(item access_token)" ] || fail "a truncated answer stored a session"

# Sign in: the line break is not part of the password; the five items are in the keyring.
set +e; out=$(printf 'correct horse battery staple\r\n' | "$ctl" login --email ada@example.com 2>&1); status=$?; set -e
[ $status -eq 0 ] && grep -q "Signed in as ada@example.com" <<<"$out" || fail "login: $status $out"
access=$(item access_token); refresh=$(item refresh_token)
[[ "$access" =~ ^[^.]+\.[^.]+\.[^.]+$ ]] || fail "access_token item: $access"
[[ "$refresh" == rt-* ]] || fail "refresh_token item: $refresh"
[[ "$(item expires_at)" =~ ^[0-9]+\.[0-9]+$ ]] || fail "expires_at item: $(item expires_at)"
[ "$(item user_id)" = "11111111-1111-4111-8111-111111111111" ] || fail "user_id item: $(item user_id)"
[ "$(item email)" = "ada@example.com" ] || fail "email item: $(item email)"
! grep -qF -e "$access" -e "$refresh" <<<"$out" || fail "login printed a token"

run whoami
[ $status -eq 0 ] && grep -q "^email: ada@example.com$" <<<"$out" && grep -q "^user id: 11111111-1111-4111-8111-111111111111$" <<<"$out" \
  || fail "whoami: $status $out"
! grep -qF -e "$access" -e "$refresh" <<<"$out" || fail "whoami printed a token"

# A fresh token needs no request; an expired one is refreshed, and the rotated token kept.
run token --check
[ $status -eq 0 ] && grep -q "Token valid until" <<<"$out" && [ "$(refreshes)" = 0 ] || fail "token --check fresh: $status $out"
printf '%s' "$(( $(date +%s) - 10 )).0" | secret-tool store --label=x service com.parlovo.app.auth account expires_at
run token --check
[ $status -eq 0 ] && [ "$(refreshes)" = 1 ] && [ "$(item refresh_token)" != "$refresh" ] || fail "token --check expired: $status $out"
! grep -qF -e "$(item access_token)" -e "$(item refresh_token)" <<<"$out" || fail "token printed a token"

# A truncated refresh answer fails the check without showing what it read.
truncated_answer /auth/v1/token "$secret"
printf '%s' "$(( $(date +%s) - 10 )).0" | secret-tool store --label=x service com.parlovo.app.auth account expires_at
run token --check
[ $status -eq 1 ] && grep -q "not valid JSON" <<<"$out" || fail "truncated refresh answer: $status $out"
no_leak "$secret" "truncated refresh answer"

# No answer from the auth service (nothing listens there): the session stays as it was.
rotated=$(item refresh_token)
printf '%s' "$(( $(date +%s) - 10 )).0" | secret-tool store --label=x service com.parlovo.app.auth account expires_at
closed=$("$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '{"authURL":"http://127.0.0.1:%s","authAnonKey":"test-anon-key"}' "$closed" >"$work/offline.json"
# The session belongs to that (now silent) service, as it would when the user's own service is down.
service=$(item auth_service)
printf 'http://127.0.0.1:%s' "$closed" | secret-tool store --label=x service com.parlovo.app.auth account auth_service
set +e; out=$(PARLOVO_SETTINGS="$work/offline.json" "$ctl" token --check 2>&1); status=$?; set -e
[ $status -eq 1 ] && grep -q "token check failed" <<<"$out" || fail "token --check offline: $status $out"
[ "$(item refresh_token)" = "$rotated" ] && [ -n "$(item access_token)" ] || fail "offline refresh touched the session"
printf '%s' "$service" | secret-tool store --label=x service com.parlovo.app.auth account auth_service
# The same for an answer of a service in trouble.
curl -s -X POST -d '{"path":"/auth/v1/token","status":503,"body":"{\"msg\":\"Service Unavailable\"}"}' "$base/_control/script" >/dev/null
run token --check
[ $status -eq 1 ] && grep -q "Service Unavailable" <<<"$out" && [ "$(item refresh_token)" = "$rotated" ] || fail "503: $status $out"
run whoami; [ $status -eq 0 ] || fail "whoami after failed refreshes: $status $out"

# The refresh token just used is refused a second time: the session is over, every item goes.
printf '%s' "$refresh" | secret-tool store --label=x service com.parlovo.app.auth account refresh_token
printf '%s' "$(( $(date +%s) - 10 )).0" | secret-tool store --label=x service com.parlovo.app.auth account expires_at
run token --check
[ $status -eq 1 ] && grep -q "Already Used" <<<"$out" || fail "reused refresh token: $status $out"
for a in access_token refresh_token expires_at user_id email; do
  [ -z "$(item $a)" ] || fail "item $a left after the service refused the refresh token"
done
run whoami; [ $status -eq 1 ] || fail "whoami after a refused refresh: $status $out"
printf 'correct horse battery staple\n' | "$ctl" login --email ada@example.com >/dev/null 2>&1 || fail "login again"

# Sign out: every item gone.
run logout
[ $status -eq 0 ] && grep -q "Signed out" <<<"$out" || fail "logout: $status $out"
for a in access_token refresh_token expires_at user_id email auth_service; do
  [ -z "$(item $a)" ] || fail "item $a left after logout"
done
run whoami; [ $status -eq 1 ] || fail "whoami after logout: $status $out"

# Without a Secret Service: said plainly, never "not signed in".
set +e; out=$(DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus "$ctl" whoami 2>&1); status=$?; set -e
[ $status -eq 1 ] && grep -q "keyring is unavailable" <<<"$out" || fail "no keyring: $status $out"
echo "login, whoami, token --check and logout work on the keyring"
