#!/usr/bin/env bash
# A recording is under way when the program gets SIGTERM (a logout, `systemctl --user stop`,
# `kill`): it quits as the tray's Quit does. Exit status 0; the recognition server saw the
# connection end with a close frame (not a dropped socket); the system's default input is
# what it was before the recording; nothing is still recording from the microphone.
# Usage: quit_on_signal.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"

signed_in_with_scripted_server "$SERVER" "never delivered"
default_before=$(pactl get-default-source)
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

double_tap_control
wait_log 10 "Recording started (long mode)"
wait_log 30 "WebSocket connected"
# Streams of clients (the test desktop's own remapping module has none).
recording_from_microphone() { pactl list short source-outputs | awk '$3 != "-"' | grep -q .; }
wait_for 10 recording_from_microphone || fail "the capture never started"

kill -TERM "$PARLOVO_PID"
wait_exit 15 || fail "the program still runs 15 s after SIGTERM"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after SIGTERM"
log_has "Received SIGTERM — quitting" || fail "no log line for the signal"
log_has "Quitting" || fail "the signal did not take the tray's quit path"

ended_with_close_frame() {
  "$PY" - "$WORK/server.json" <<'PY'
import json, sys
connections = json.load(open(sys.argv[1]))
assert len(connections) == 1, f"{len(connections)} connections"
c = connections[0]
assert c["ended"], "the connection is still open"
types = [json.loads(t).get("type") for t in c["texts"]]
assert "CloseStream" not in types, "the server was asked to close: it, not the client, sent the close frame"
assert c["closeHandshake"], "the connection dropped without a close frame"
assert c["closeCode"] == 1000, c["closeCode"]
PY
}
wait_for 5 ended_with_close_frame 2>/dev/null || { ended_with_close_frame; fail "what the server saw: $(cat "$WORK/server.json")"; }
[ "$(pactl get-default-source)" = "$default_before" ] || fail "default input is $(pactl get-default-source), was $default_before"
! recording_from_microphone || fail "something still records: $(pactl list short source-outputs)"
echo "PASS"
