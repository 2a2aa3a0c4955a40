#!/usr/bin/env bash
# A relay that sends results without end during a recording (1,000 of about 800 KB, every
# second one final): the assembled text stops at its ceiling (one log line), the program's
# memory stays bounded, and SIGTERM ends it within the quit's usual time, with status 0.
# Usage: dictation_flooding_relay.sh PARLOVO PARLOVOCTL
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
"$PY" "$HERE/flooding_relay.py" 1000 800000 >"$WORK/relay.out" 2>&1 &
desktop_track $!
wait_for 20 grep -q '^URL ' "$WORK/relay.out" || fail "flooding relay: $(cat "$WORK/relay.out")"
use_relay "$(awk '/^URL / {print $2}' "$WORK/relay.out")"
login_demo
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

double_tap_control
wait_log 10 "Recording started (long mode)"
wait_log 120 "Transcript reached its ceiling of 1048576 bytes — further results are dropped"
wait_for 240 grep -q '^SENT' "$WORK/relay.out" || fail "the relay did not get its flood out: $(cat "$WORK/relay.out")"
peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$PARLOVO_PID/status")
echo "peak resident memory: $((peak_kb / 1024)) MB"
[ "$peak_kb" -lt $((1024 * 1024)) ] || fail "the program grew to $((peak_kb / 1024)) MB"
[ "$(grep -c "Transcript reached its ceiling" "$LOGFILE")" = 1 ] || fail "the ceiling is logged more than once"

kill -TERM "$PARLOVO_PID"
wait_exit 15 || fail "the program still runs 15 s after SIGTERM"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after SIGTERM"
log_has "Received SIGTERM — quitting" || fail "no log line for the signal"
echo "PASS"
