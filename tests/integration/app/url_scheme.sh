#!/usr/bin/env bash
# The "parlovo:" address scheme on a running, signed-out program. A second start with an
# address hands it over and exits; a sign-in result nobody asked for is ignored. Then the
# browser sign-in: "Continue with Google" opens the auth server's address in the browser
# (a recording stand-in for xdg-open that does what the callback page does), the result
# comes back through a second start, and the program signs in.
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
auth=$(settings_value authURL)
cat >"$WORK/bin/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$WORK/opened"
location=\$(curl -s -o /dev/null -w '%{redirect_url}' "\$1")
case "\$location" in
  *#*) exec "$PARLOVO" "parlovo://auth-callback#\${location#*#}" ;;
  *) echo "no redirect for \$1" >>"$WORK/opened"; exit 1 ;;
esac
SH
chmod +x "$WORK/bin/xdg-open"
start_parlovo
wait_for 10 window_named "Parlovo — Sign In" >/dev/null || fail "no sign-in window"
signin=$(window_named "Parlovo — Sign In")

# An unrequested callback, even a well-formed one, signs nobody in.
forged="parlovo://auth-callback#access_token=forged.access.token&refresh_token=forged-refresh&expires_in=3600&token_type=bearer"
timeout 20 "$PARLOVO" "$forged" >"$WORK/second.out" 2>&1
status=$?
[ "$status" = 0 ] || fail "second start ended with status $status: $(cat "$WORK/second.out")"
wait_log 10 "OAuth callback ignored (no sign-in pending)"
log_has "Received URL: ${#forged}" || fail "no \"Received URL: ${#forged}\" line"
[ -z "$(stored_token access_token)" ] || fail "an unrequested callback stored a session"
! program_ended || fail "the running program ended"
window_named "Parlovo — Sign In" >/dev/null || fail "the sign-in window went away"

# Continue with Google: at (190, 93) in the window, the centre of the button.
xdotool windowactivate --sync "$signin" || fail "could not focus the sign-in window"
xdotool mousemove --window "$signin" 190 93 click 1
wait_log 30 "Signed in via Google as $DEMO_EMAIL"
grep -q "^$auth/auth/v1/authorize?provider=google&redirect_to=" "$WORK/opened" || fail "browser address: $(cat "$WORK/opened")"
wait_for 10 has_tray_icon || fail "no tray icon after signing in"
wait_for 10 bash -c "! xdotool search --onlyvisible --name 'Parlovo — Sign In' >/dev/null 2>&1" || fail "the sign-in window stays open"
[ -n "$(stored_token refresh_token)" ] || fail "no session on the keyring"
log_has "Global event monitor active — hotkeys ready" || fail "hotkeys not started after signing in"
check_no_tokens "$(stored_token access_token)" "$(stored_token refresh_token)"
echo "PASS"
