#!/usr/bin/env bash
# The keyring is not running when the program starts (the bus starts no service on demand),
# and the user signs in through the browser meanwhile: signed in for the run, but the log
# says the session is not saved, and never that it is. When the keyring starts, holding an
# older session of the user's, the program keeps the session signed into and saves it there:
# the older one does not come back.
# Usage: keyring_signin_while_away.sh PARLOVO PARLOVOCTL
# shellcheck disable=SC2034 # read by desktop_start_bus, in the library
DESKTOP_BUS_ACTIVATION=no
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
login_demo
older=$(stored_token refresh_token)
[ -n "$older" ] || fail "no stored session to start from"
kill "$DESKTOP_KEYRING_PID"
wait_for 10 bash -c "! kill -0 $DESKTOP_KEYRING_PID 2>/dev/null" || fail "the keyring did not end"

install_browser_standin
start_parlovo
wait_log 10 "App launching — isLoggedIn: false"
wait_for 10 window_named "Parlovo — Sign In" >/dev/null || fail "no sign-in window"
signin=$(window_named "Parlovo — Sign In")
# Continue with Google: at (190, 93) in the window, the centre of the button.
xdotool windowactivate --sync "$signin" || fail "could not focus the sign-in window"
xdotool mousemove --window "$signin" 190 93 click 1
wait_log 30 "Signed in via Google as $DEMO_EMAIL"
wait_log 10 "Keychain write failed for refresh_token: No Secret Service"
log_has "SessionManager: the session is not saved in the keychain — kept for this run, saved when the keyring answers again" \
  || fail "the refused save is not said"
! grep -qi "session saved\|session restored" "$LOGFILE" || fail "a save that did not happen is logged"
wait_for 10 has_tray_icon || fail "no tray icon after signing in"

desktop_start_keyring || fail "gnome-keyring did not start again"
wait_log 20 "Keyring available again: session saved"
! log_has "Keyring available again: session restored" || fail "the older session was taken over the new one"
newer=$(stored_token refresh_token)
[ -n "$newer" ] && [ "$newer" != "$older" ] || fail "the keyring still holds the older session"
check_no_tokens "$(stored_token access_token)" "$newer"
echo "PASS"
