#!/usr/bin/env bash
# The "parlovo:" address scheme on a running, signed-out program. A second start with an
# address hands it over and exits; a sign-in result nobody asked for is ignored, and an
# address with tokens in it is refused. Then the browser sign-in: "Continue with Google"
# opens the auth server's address in the browser (browser_standin.py runs the callback
# page's script); a cancelled sign-in ends the wait, and the next one comes back with a
# one-time code, which the program exchanges for the session.
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
auth=$(settings_value authURL)
install_browser_standin
start_parlovo
wait_for 10 window_named "Parlovo — Sign In" >/dev/null || fail "no sign-in window"
signin=$(window_named "Parlovo — Sign In")

# An unrequested callback, even a well-formed one, signs nobody in.
unrequested="parlovo://auth-callback?code=0b3c1e2a-unrequested&state=0f1e"
timeout 20 "$PARLOVO" "$unrequested" >"$WORK/second.out" 2>&1
status=$?
[ "$status" = 0 ] || fail "second start ended with status $status: $(cat "$WORK/second.out")"
wait_log 10 "OAuth callback ignored (no sign-in pending)"
log_has "Received URL: ${#unrequested}" || fail "no \"Received URL: ${#unrequested}\" line"

# An address carrying a session is refused: it has been on a command line.
forged="parlovo://auth-callback#access_token=forged.access.token&refresh_token=forged-refresh&expires_in=3600&token_type=bearer"
timeout 20 "$PARLOVO" "$forged" >"$WORK/second.out" 2>&1 || fail "second start: $(cat "$WORK/second.out")"
wait_log 10 "OAuth callback refused (it carries tokens; only a sign-in code is accepted)"
[ -z "$(stored_token access_token)" ] || fail "an unrequested callback stored a session"
! program_ended || fail "the running program ended"
window_named "Parlovo — Sign In" >/dev/null || fail "the sign-in window went away"

# Continue with Google: at (190, 93) in the window, the centre of the button. The user
# cancels at the provider first: the wait ends, and the window stays for another try.
click_google() {
  xdotool windowactivate --sync "$signin" || fail "could not focus the sign-in window"
  xdotool mousemove --window "$signin" 190 93 click 1
}
touch "$WORK/deny"
click_google
wait_log 30 "OAuth sign-in failed: access_denied — The user cancelled the sign-in at the provider"
! log_has "OAuth token parse error" || fail "the error redirect was read as a broken session"
[ -z "$(stored_token access_token)" ] || fail "a cancelled sign-in stored a session"
window_named "Parlovo — Sign In" >/dev/null || fail "the sign-in window went away"

rm "$WORK/deny"
click_google
wait_log 30 "Signed in via Google as $DEMO_EMAIL"
grep -q "^$auth/auth/v1/authorize?provider=google&redirect_to=.*&code_challenge=[A-Za-z0-9_-]\{43\}&code_challenge_method=s256" \
  "$WORK/opened" || fail "browser address: $(cat "$WORK/opened")"
grep '^parlovo:' "$WORK/opened" | tail -n 1 | grep -q '^parlovo://auth-callback?code=[^&]*&state=[0-9a-f]*$' ||
  fail "the callback address is not a code and a state: $(grep '^parlovo:' "$WORK/opened")"
wait_for 10 has_tray_icon || fail "no tray icon after signing in"
wait_for 10 bash -c "! xdotool search --onlyvisible --name 'Parlovo — Sign In' >/dev/null 2>&1" || fail "the sign-in window stays open"
[ -n "$(stored_token refresh_token)" ] || fail "no session on the keyring"
log_has "Global event monitor active — hotkeys ready" || fail "hotkeys not started after signing in"
check_no_tokens "$(stored_token access_token)" "$(stored_token refresh_token)"
! grep -qF -e "$(stored_token refresh_token)" -e "$(stored_token access_token)" "$WORK/opened" || fail "a token went through the browser"
echo "PASS"
