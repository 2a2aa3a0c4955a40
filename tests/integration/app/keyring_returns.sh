#!/usr/bin/env bash
# The user signed in earlier, but the keyring is not running when the program starts (and the
# bus starts no service on demand): the program starts signed out, with the sign-in window.
# Then the keyring starts, the stored session in it: the program signs the user in as a start
# signed in would (the sign-in window gone, the tray icon there, the hotkeys ready), and a
# dictation gets a token and reaches the terminal. No token goes to the log.
# Usage: keyring_returns.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
# shellcheck disable=SC2034 # read by desktop_start_bus, in the library
DESKTOP_BUS_ACTIVATION=no
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
text="The keyring came back."

signed_in_with_scripted_server "$SERVER" "$text"
access=$(stored_token access_token)
refresh=$(stored_token refresh_token)
speech_wav "hello world this is a test" "$WORK/speech.wav"

kill "$DESKTOP_KEYRING_PID"
wait_for 10 bash -c "! kill -0 $DESKTOP_KEYRING_PID 2>/dev/null" || fail "the keyring did not end"
! desktop_bus_has org.freedesktop.secrets || fail "a Secret Service is still on the bus"

start_parlovo
wait_log 10 "App launching — isLoggedIn: false"
wait_log 10 "SessionManager: keychain unavailable"
wait_for 10 window_named "Parlovo — Sign In" >/dev/null || fail "no sign-in window while the keyring is away"

desktop_start_keyring || fail "gnome-keyring did not start again"
wait_log 20 "Keyring available again: session restored"
wait_log 10 "Parlovo ready."
wait_log 10 "Global event monitor active — hotkeys ready"
wait_for 10 has_tray_icon || fail "no tray icon once signed in"
no_signin_window() { ! window_named "Parlovo — Sign In" >/dev/null; }
wait_for 10 no_signin_window || fail "the sign-in window stays open"

out="$WORK/terminal.txt"
open_terminal "$out"
dictate_by_command "$WORK/speech.wav" "$text"
printf ' %s' "$text" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got \"$(cat "$out")\""
# The relay got the stored session's token.
server_got_token() {
  "$PY" - "$WORK/server.json" "$access" <<'PY'
import json, sys
connections = json.load(open(sys.argv[1]))
assert connections and connections[0]["authorization"] == "Bearer " + sys.argv[2], "not the session's token"
PY
}
wait_for 5 server_got_token 2>/dev/null || fail "the relay did not get the stored session's token"
check_no_tokens "$access" "$refresh"
echo "PASS"
