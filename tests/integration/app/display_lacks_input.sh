#!/usr/bin/env bash
# An X server without XTEST (some remote-desktop and nested servers; Xvfb cannot drop
# XInput2, which every current server has): the launch
# names what is missing in one log line, at once rather than at the first failed delivery,
# and the program keeps running.
# Usage: display_lacks_input.sh PARLOVO PARLOVOCTL
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
login_demo
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"

desktop_start_xvfb 1280x800x24 -extension XTEST || fail "Xvfb did not start"

start_parlovo
wait_log 30 "Parlovo ready."
line="The X server lacks XTEST (needed to type and paste) — dictation cannot work on this display"
log_has "$line" || fail "no launch line naming what the server lacks"
[ "$(grep -cF "The X server lacks" "$LOGFILE")" = 1 ] || fail "the launch line was logged more than once"
program_ended && fail "the program ended"
echo "PASS"
