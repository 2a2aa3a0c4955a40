#!/usr/bin/env bash
# A user signed in earlier who has seen the onboarding starts the program: the tray icon
# appears in the tray host and no other window shows; the log file holds the launch lines
# and neither token of the stored session.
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
echo "PASS"
