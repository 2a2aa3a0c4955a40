#!/usr/bin/env bash
# Without a stored session only the sign-in window shows (no tray icon); closing it through
# the window manager ends the program with status 0.
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
start_parlovo
wait_log 10 "App launching — isLoggedIn: false"

wait_for 10 window_named "Parlovo — Sign In" >/dev/null || fail "no sign-in window"
signin=$(window_named "Parlovo — Sign In")
sleep 1  # a window shown late would be mapped by now
[ "$(program_windows)" = "$signin" ] || fail "windows besides the sign-in window: $(program_windows | xargs -r -n1 xdotool getwindowname)"
! has_tray_icon || fail "a tray icon while signed out"
! log_has "Global event monitor active" || fail "hotkeys started while signed out"

# The window manager's close (Alt+F4 in openbox), as a user closing the window would.
xdotool windowactivate --sync "$signin" || fail "could not focus the sign-in window"
xdotool key alt+F4
wait_exit 10 || fail "the program still runs after its sign-in window closed"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after closing the sign-in window"
echo "PASS"
