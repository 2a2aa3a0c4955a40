#!/usr/bin/env bash
# Another local user watching the process list during a browser sign-in learns no token.
# The callback address reaches the program as a command line (the desktop starts a second
# "parlovo" with it), and /proc/PID/cmdline is readable by everyone: an unprivileged
# poller (user nobody) records every command line it sees while the user signs in. It
# must see the callback address (else it proves nothing), and none of what it saw may hold
# the session's tokens or a token parameter.
source "$(dirname "$0")/e2e_lib.sh" "$@"
[ "$(id -u)" = 0 ] || { echo "needs root to run the poller as another user"; exit 77; }
command -v setpriv >/dev/null || { echo "needs setpriv"; exit 77; }

start_devservices
install_browser_standin
touch "$WORK/hold-callback"
: >"$WORK/poller.out"
setpriv --reuid=65534 --regid=65534 --clear-groups "$PY" -c '
import os, sys
seen = set()
while True:
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if line and line not in seen:
            seen.add(line)
            print(line, flush=True)
' >>"$WORK/poller.out" 2>/dev/null &
poller=$!
desktop_track $poller
[ "$(ps -o user= -p "$poller")" = nobody ] || fail "the poller does not run as nobody"

start_parlovo
wait_for 10 window_named "Parlovo — Sign In" >/dev/null || fail "no sign-in window"
signin=$(window_named "Parlovo — Sign In")
xdotool windowactivate --sync "$signin" || fail "could not focus the sign-in window"
xdotool mousemove --window "$signin" 190 93 click 1
wait_log 30 "Signed in via Google as $DEMO_EMAIL"
kill "$poller"

access=$(stored_token access_token)
refresh=$(stored_token refresh_token)
[ -n "$access" ] && [ -n "$refresh" ] || fail "no session on the keyring"
grep -q 'auth-callback?code=' "$WORK/poller.out" || fail "the poller never saw the callback address"
! grep -qF -e "$access" -e "$refresh" "$WORK/poller.out" || fail "the poller saw a token"
! grep -qE 'access_token|refresh_token' "$WORK/poller.out" || fail "the poller saw a token parameter: $(grep -E 'access_token|refresh_token' "$WORK/poller.out")"
check_no_tokens "$access" "$refresh"
echo "PASS"
