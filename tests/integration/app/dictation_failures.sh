#!/usr/bin/env bash
# When the recognition service fails mid-dictation, as it really does (its message shapes and
# order, replayed by the scripted server's failure scenarios), one dictation per case, in one
# running program, into a terminal:
#   withdrawn      an interim the service withdraws with an empty final: nothing is typed
#   break          Error and close 1011 mid-sentence, then a reconnect: no word is lost
#   refused-1008   a stream the service refuses (DATA-0000): tried once, what was said is
#                  typed and kept, the user is told, and the recording ends by itself
#   token-refused  the handshake refuses the token (401, dg-error): a refreshed token is
#                  asked for and tried once, and the dictation arrives. Its gesture right
#                  after the refused case also shows the hotkeys went back to idle.
#   token-refused-always   the refresh is refused too: "Session expired — sign in again",
#                  and the user is signed out
# Usage: dictation_failures.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"

echo normal >"$WORK/scenario"
signed_in_with_scripted_server "$SERVER" "Hello again." --scenario-file "$WORK/scenario"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

out="$WORK/terminal.txt"
open_terminal "$out" -class kitty -xrm '*VT100.translations: #override Shift Ctrl <Key>V: insert-selection(CLIPBOARD)'

log_count() { local n; n=$(grep -cF -- "$1" "$LOGFILE" 2>/dev/null); echo "${n:-0}"; }
# wait_log_count SECONDS TEXT N: the log holds more than N lines containing TEXT.
wait_log_count() { wait_for "$1" bash -c "[ \$(grep -cF -- '$2' '$LOGFILE') -gt $3 ]" || fail "no new log line \"$2\" within $1 s"; }
history_count() { history_texts | wc -l; }
json_string() { "$PY" -c 'import json,sys; print(json.dumps(sys.argv[1], ensure_ascii=False))' "$1"; }
# The connections the server saw for one scenario, as JSON.
scenario_connections() {
  "$PY" - "$WORK/server.json" "$1" <<'PY'
import json, sys
print(json.dumps([c for c in json.load(open(sys.argv[1])) if c["scenario"] == sys.argv[2]]))
PY
}

# scenario NAME: the next connections follow the failure scenario NAME; a long recording
# starts (the double tap must start one: the hotkeys are idle).
start_case() {
  echo "$1" >"$WORK/scenario"
  STARTED_BEFORE=$(log_count "Recording started (long mode)")
  TYPED_BEFORE=$(wc -c <"$out")
  HISTORY_BEFORE=$(history_count)
  double_tap_control
  wait_log_count 10 "Recording started (long mode)" "$STARTED_BEFORE"
}
typed_since_case() { tail -c +$((TYPED_BEFORE + 1)) "$out"; }
# wait_history_last TEXT: the newest history entry (listed first) becomes TEXT.
wait_history_last() {
  local i
  for i in $(seq 100); do [ "$(history_texts | head -1)" = "$(json_string "$1")" ] && return 0; sleep 0.2; done
  fail "history holds $(history_texts), not \"$1\" last"
}

# --- withdrawn: the interim "Yeah." is void; nothing is typed or kept.
nothing=$(log_count "(no speech detected)")
start_case withdrawn
play_into_microphone "$WORK/speech.wav"
tap_control
wait_log_count 30 "(no speech detected)" "$nothing"
sleep 0.5  # a delivery would have been typed by now
[ -z "$(typed_since_case)" ] || fail "withdrawn interim typed: \"$(typed_since_case)\""
[ "$(history_count)" = "$HISTORY_BEFORE" ] || fail "withdrawn interim kept: $(history_texts)"

# --- break: every word arrives, in order, and nothing says it went wrong.
text="First sentence. and the second Third part."
start_case break
play_into_microphone "$WORK/speech.wav"
tap_control
wait_pasted 30 "$text"
wait_for 20 bash -c "[ \"\$(tail -c +$((TYPED_BEFORE + 1)) '$out')\" = ' $text' ]" || fail "terminal got \"$(typed_since_case)\""
wait_history_last "$text"
! log_has "(Connection lost" || fail "a complete transcript was called incomplete"
log_has 'WebSocket closed: code 1011, reason "NET-0000"' || fail "the close's code and reason are not in the log"
log_has "Recognition service error: NET-0000" || fail "the service's Error message is not in the log"
"$PY" - "$(scenario_connections break)" <<'PY' || fail "what the server received: $(scenario_connections break)"
import json, sys
connections = json.loads(sys.argv[1])
assert len(connections) == 2, f"{len(connections)} connections"
# The audio after the first final (0.4 s) went again to the second connection.
assert connections[1]["audioBytes"] >= connections[0]["audioBytes"] - 12800, [c["audioBytes"] for c in connections]
PY

# --- refused-1008: not retried; "Hello" is typed and kept; the recording ends by itself and
# the user is told the text may be incomplete.
start_case refused-1008
play_into_microphone "$WORK/speech.wav"
wait_log 30 "(Connection lost — the transcript may be incomplete)"
wait_pasted 10 "Hello"
wait_for 20 bash -c "[ \"\$(tail -c +$((TYPED_BEFORE + 1)) '$out')\" = ' Hello' ]" || fail "terminal got \"$(typed_since_case)\""
wait_history_last "Hello"
log_has 'WebSocket closed: code 1008, reason "DATA-0000"' || fail "the close's code and reason are not in the log"
sleep 2  # a retry would have been made by now
[ "$("$PY" -c 'import json,sys; print(len(json.loads(sys.argv[1])))' "$(scenario_connections refused-1008)")" = 1 ] \
  || fail "a refused stream was tried again: $(scenario_connections refused-1008)"

# --- token-refused: the double tap starts a recording although the last one ended by itself;
# the refused token is refreshed and the new one tried once.
text="Hello again."
start_case token-refused
wait_log 20 "Auth error — token may be expired"
play_into_microphone "$WORK/speech.wav"
tap_control
wait_pasted 30 "$text"
wait_for 20 bash -c "[ \"\$(tail -c +$((TYPED_BEFORE + 1)) '$out')\" = ' $text' ]" || fail "terminal got \"$(typed_since_case)\""
log_has "WebSocket handshake refused: HTTP 401" || fail "the refusal's status is not in the log"
"$PY" - "$(scenario_connections token-refused)" "$(stored_token access_token)" <<'PY' || fail "what the server received: $(scenario_connections token-refused)"
import json, sys
connections = json.loads(sys.argv[1])
assert len(connections) == 2, f"{len(connections)} connections"
assert connections[0]["authorization"] != connections[1]["authorization"], "the refused token was sent again"
assert connections[1]["authorization"] == "Bearer " + sys.argv[2], "not the refreshed session's token"
PY
check_no_tokens "$(stored_token access_token)" "$(stored_token refresh_token)"

# --- session expired: the token is refused and so is its refresh (the keyring now holds a
# refresh token the auth service never issued, which the program takes up before refreshing):
# the user is told to sign in again, and is signed out.
# (Read only when a refresh is due: the dictation still starts with the stored access token.)
printf 'rt-never-issued' | secret-tool store --label=x service com.parlovo.app.auth account refresh_token
start_case token-refused-always
wait_log 20 "Auth error — token may be expired"
wait_log 20 "Token refresh refused — signing out"
wait_log 20 "(Session expired — sign in again)"
wait_log 10 "Signed out"
[ -z "$(typed_since_case)" ] || fail "typed: \"$(typed_since_case)\""
[ -z "$(stored_token access_token)" ] || fail "the refused session is still stored"
! program_ended || fail "the program ended"
echo "PASS"
