#!/usr/bin/env bash
# A relay that falls behind: the first dictation goes to a recognition server that reads
# slowly or not at all and never answers. The program must end that session by its own
# time-outs (the finalize time-out, then the socket's close cut-off), stay up, and the next
# dictation, to a server that behaves, must land in the terminal as usual.
# Usage: dictation_slow_relay.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER slow|stalled
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
READING="$4"
text="The next dictation still arrives."

signed_in_with_scripted_server "$SERVER" "$text" --first-reading "$READING"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

out="$WORK/terminal.txt"
open_terminal "$out" -class kitty -xrm '*VT100.translations: #override Shift Ctrl <Key>V: insert-selection(CLIPBOARD)'

log_count() { [ -f "$LOGFILE" ] && grep -cF -- "$1" "$LOGFILE" || echo 0; }
# wait_log_count SECONDS TEXT N: the log holds more than N lines containing TEXT.
wait_log_count() { wait_for "$1" bash -c "[ \$(grep -cF -- '$2' '$LOGFILE') -gt $3 ]" || fail "no new log line \"$2\" within $1 s"; }

# The first dictation, into the relay that falls behind.
long_recording double_tap_control tap_control "$WORK/speech.wav"
wait_log 20 "WebSocket finalize timeout — forcing close"
wait_log 10 "(no speech detected)"
! program_ended || fail "the program ended after the forced close"

# The next one, to a server that answers; by its end the first socket's cut-off has run.
started=$(log_count "Recording started (long mode)")
connected=$(log_count "WebSocket connected")
stopped=$(log_count "Recording stopped, transcribing...")
double_tap_control
wait_log_count 10 "Recording started (long mode)" "$started"
wait_log_count 30 "WebSocket connected" "$connected"
play_into_microphone "$WORK/speech.wav"
tap_control
wait_log_count 10 "Recording stopped, transcribing..." "$stopped"
wait_pasted 30 "$text"
printf ' %s' "$text" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got \"$(cat "$out")\""
! program_ended || fail "the program ended"

server_saw_two_sessions() {
  "$PY" - "$WORK/server.json" <<'PY'
import json, sys
connections = json.load(open(sys.argv[1]))
assert len(connections) == 2, f"{len(connections)} connections"
types = [json.loads(t).get("type") for t in connections[1]["texts"]]
assert connections[1]["audioBytes"] > 32000, connections[1]["audioBytes"]
assert "Finalize" in types and types[-1] == "CloseStream", types
PY
}
wait_for 5 server_saw_two_sessions 2>/dev/null || { server_saw_two_sessions; fail "what the server received: $(cat "$WORK/server.json")"; }
echo "PASS"
