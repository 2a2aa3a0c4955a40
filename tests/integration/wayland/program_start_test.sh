#!/usr/bin/env bash
# The program on a headless sway without a tray host or a keyring: it starts on the Wayland
# back-ends (one launch line names them), shows its sign-in window under the app_id it
# takes for its own windows, and keeps running.
# Usage (through scripts/test-env-wayland): program_start_test.sh PARLOVO
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wayland_lib.sh"
PARLOVO=$1

# window_app_ids: the app_id of every window, one a line.
window_app_ids() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("app_id"): print(n["app_id"])
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))'
}

env -u QT_QPA_PLATFORM "$PARLOVO" >"$WORK/parlovo.out" 2>&1 &
desktop_track $!
PID=$!
for _ in $(seq 300); do
  grep -q "App launching" "$WORK/parlovo.out" && window_app_ids | grep -qx com.parlovo.Parlovo && break
  kill -0 "$PID" 2>/dev/null || { cat "$WORK/parlovo.out"; die "the program exited at start"; }
  sleep 0.05
done
window_app_ids | grep -qx com.parlovo.Parlovo || { cat "$WORK/parlovo.out"; window_app_ids; die "no window of com.parlovo.Parlovo"; }
grep -qx "Session: Wayland; typing by Wayland virtual keyboard, clipboard by Wayland data control, frontmost window by Wayland foreign toplevel, overlay by Wayland layer shell; Qt on Wayland; missing: global key watching (bind keys to \`parlovoctl dictation toggle|hold|release|paste-again\`)" "$WORK/parlovo.out" \
  || { cat "$WORK/parlovo.out"; die "the launch line does not name the Wayland back-ends"; }
sleep 1
kill -0 "$PID" 2>/dev/null || { cat "$WORK/parlovo.out"; die "the program exited after its start"; }
echo "PASS"
