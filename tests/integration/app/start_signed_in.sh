#!/usr/bin/env bash
# A user signed in earlier who has seen the onboarding starts the program: the tray icon
# appears in the tray host and no other window shows; the log file holds the launch lines
# and neither token of the stored session. The menu's quit item ends the program with 0.
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
login_demo
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"
start_parlovo

wait_log 30 "Parlovo ready."
wait_for 10 has_tray_icon || fail "no tray icon in the tray host"
sleep 1  # a window shown late (onboarding, sign-in) would be mapped by now
tray=$(printf '%d\n' "$(tray_icon_window)")
windows=$(program_windows)
[ "$windows" = "$tray" ] || fail "windows other than the tray icon: $(for w in $windows; do xdotool getwindowname "$w"; done)"

for line in "App launching — isLoggedIn: true" "Global event monitor active — hotkeys ready" "Parlovo ready." \
            "Double-tap Ctrl → start long recording (tap again to stop)" \
            "Hold Right Alt → short recording (release to stop)" "→ paste last transcript"; do
  log_has "$line" || fail "log line missing: $line"
done
check_no_tokens "$(stored_token access_token)" "$(stored_token refresh_token)"

# Quit through the tray menu: a click on the icon opens it, "Quit Parlovo" is its last item.
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait_for 10 bash -c "[ \"\$(xdotool search --onlyvisible --pid $PARLOVO_PID | wc -l)\" -gt 1 ]" || fail "the tray menu did not open"
xdotool key Up Return
wait_log 10 "Quitting"
wait_exit 10 || fail "the program still runs after Quit"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Quit"
echo "PASS"
