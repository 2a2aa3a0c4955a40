#!/usr/bin/env bash
# The running program and parlovoctl share the history file and the keyring session:
# - `parlovoctl history clear` while the program runs: its next dictation leaves only the
#   new entry (the cleared ones never come back);
# - `parlovoctl token --check` spends the refresh token the program holds and stores the
#   successor: the program's next dictation still gets a token, from the successor;
# - the recognition service refuses the token mid-session and the auth service answers the
#   refresh with a 503: the session stays (no sign-out);
# - with the auth service unreachable and the token due, a dictation tells the user about
#   the connection and the session stays.
# Everything against the auth peer and the scripted recognition server, on loopback.
# Usage: shared_files.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER AUTH_PEER_SCRIPT
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
AUTH_PEER="$4"
text="Only this dictation is left."

"$PY" "$AUTH_PEER" --port 0 --anon-key test-anon-key >"$WORK/auth.out" 2>&1 &
AUTH_PID=$!
desktop_track $AUTH_PID
wait_for 20 grep -q '^PORT ' "$WORK/auth.out" || fail "auth peer: $(cat "$WORK/auth.out")"
auth="http://127.0.0.1:$(awk '/^PORT / {print $2}' "$WORK/auth.out")"
# Sessions that are always inside the refresh margin: every token request refreshes.
curl -s -X POST -d '{"expires_in": 200}' "$auth/_control/config" >/dev/null || fail "auth peer config"
start_scripted_server "$SERVER" "$text" --auth-error 2
relay=$RELAY
write_settings() {
  printf '{"relayURL":"%s","authURL":"%s","authAnonKey":"test-anon-key"}' "$relay" "$1" >"$WORK/settings.json"
}
write_settings "$auth"
export PARLOVO_SETTINGS="$WORK/settings.json"

printf 'correct horse battery staple\n' | "$CTL" login --email ada@example.com >"$WORK/login.out" 2>&1 \
  || fail "parlovoctl login: $(cat "$WORK/login.out")"
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"
"$CTL" history add "an old dictation" >/dev/null || fail "history add"
"$CTL" history add "another old one" >/dev/null || fail "history add"
refreshes() { curl -s "$auth/_control/requests" | "$PY" -c 'import json,sys; print(sum(r["query"]=="grant_type=refresh_token" for r in json.load(sys.stdin)))'; }
speech_wav "only this dictation is left" "$WORK/speech.wav"

start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"
[ "$(history_texts | wc -l)" = 2 ] || fail "seeded history: $(history_texts)"

# Under the running program: the history cleared, the session rotated (and due again).
"$CTL" history clear || fail "history clear"
spent=$(stored_token refresh_token)
"$CTL" token --check >"$WORK/token.out" 2>&1 || fail "token --check: $(cat "$WORK/token.out")"
[ "$(stored_token refresh_token)" != "$spent" ] && [ "$(refreshes)" = 1 ] || fail "parlovoctl did not rotate the token"

open_terminal "$WORK/terminal.txt"
double_tap_control
wait_log 10 "Recording started (long mode)"
wait_log 30 "WebSocket connected"
play_into_microphone "$WORK/speech.wav"
tap_control
wait_pasted 30 "$text"
wait_for 20 history_has_one || fail "history after clear and dictation: $(history_texts)"
[ "$(history_texts)" = "$("$PY" -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$text")" ] \
  || fail "history holds $(history_texts)"
[ "$(refreshes)" = 2 ] || fail "the program made $(( $(refreshes) - 1 )) refreshes, not one with the stored successor"
log_has "refreshed by another process" || fail "the program did not take over the rotated session"
access=$(stored_token access_token)
"$PY" - "$WORK/server.json" "$access" <<'PY' || fail "what the server received: $(cat "$WORK/server.json")"
import json, sys
c = json.load(open(sys.argv[1]))[-1]
assert c["authorization"] == "Bearer " + sys.argv[2], "not the stored session's token"
PY

# The recognition service refuses the token mid-session; the auth service is in trouble.
wait_log 10 "Transcript pasted"
sleep 1  # the first session's end, before the next gesture
double_tap_control
wait_for 30 bash -c "[ \$(grep -cF 'WebSocket connected' '$LOGFILE') = 2 ]" || fail "second dictation did not connect"
curl -s -X POST -d '{"path":"/auth/v1/token","status":503,"body":"{\"msg\":\"Service Unavailable\"}"}' \
  "$auth/_control/script" >/dev/null || fail "auth peer script"
play_into_microphone "$WORK/speech.wav"
wait_log 10 "Auth error — token may be expired"
wait_log 10 "Token refresh failed, still signed in: Service Unavailable"
tap_control
wait_for 30 bash -c "[ \$(grep -cF 'Transcript pasted' '$LOGFILE') = 2 ]" || fail "second dictation not delivered"
! log_has "Signed out" || fail "signed out by a 503 of the auth service"
[ -n "$(stored_token refresh_token)" ] || fail "the session was removed by a 503"

# The auth service gone, the token due: the user hears about the connection, and the
# session stays.
kill "$AUTH_PID"
wait_for 10 bash -c "! kill -0 $AUTH_PID 2>/dev/null" || fail "the auth peer did not end"
kept=$(stored_token refresh_token)
sleep 1
double_tap_control
wait_log 10 "Auth error:"
! log_has "Signed out" || fail "signed out by a connection failure"
! log_has "refused the refresh token" || fail "a connection failure taken for a refusal"
[ "$(stored_token refresh_token)" = "$kept" ] && [ -n "$(stored_token access_token)" ] || fail "the session was removed"
kill -0 "$PARLOVO_PID" || fail "the program ended"
check_no_tokens "$access" "$kept"
echo "PASS"
