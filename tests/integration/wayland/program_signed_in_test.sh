#!/usr/bin/env bash
# A user signed in earlier starts the program on sway, where no hotkey can work and no tray
# host runs: it launches on the Wayland back-ends, its log says how to start a dictation
# from a key binding instead, it shows no window, keeps running and logs no token.
# Usage (through scripts/test-env-wayland): program_signed_in_test.sh PARLOVO PARLOVOCTL
SWAY_RUNTIME_DIR=$XDG_RUNTIME_DIR
source "$(dirname "$0")/../app/e2e_lib.sh" "$@"
# e2e_lib gave us a runtime folder of our own: name the compositor's socket by its path.
export WAYLAND_DISPLAY="$SWAY_RUNTIME_DIR/$WAYLAND_DISPLAY"

start_devservices
login_demo
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"
start_parlovo
wait_log 30 "Parlovo ready."

for line in "App launching — isLoggedIn: true" \
            "Session: Wayland; typing by Wayland virtual keyboard, clipboard by Wayland data control" \
            "Hotkeys cannot work on Wayland" "bind keys of your desktop to \`parlovoctl dictation toggle\`"; do
  log_has "$line" || fail "log line missing: $line"
done
sleep 1  # a window shown late (onboarding, sign-in) would be mapped by now
windows=$(swaymsg -t get_tree | "$PY" -c '
import json, sys
def walk(n):
    if n.get("pid") == int(sys.argv[1]): print(n.get("app_id"), n.get("name"))
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))' "$PARLOVO_PID")
[ -z "$windows" ] || fail "the program shows windows: $windows"
kill -0 "$PARLOVO_PID" 2>/dev/null || fail "the program ended"
check_no_tokens "$(stored_token access_token)" "$(stored_token refresh_token)"
echo "PASS"
