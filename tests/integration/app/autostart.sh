#!/usr/bin/env bash
# "launchAtLogin" written by parlovoctl takes effect at the next start: true creates the
# desktop's autostart entry starting this very program, false removes it.
source "$(dirname "$0")/e2e_lib.sh" "$@"

ENTRY="$XDG_CONFIG_HOME/autostart/com.parlovo.Parlovo.desktop"
stop_parlovo() {
  kill "$PARLOVO_PID"
  wait_exit 10 || fail "the program did not end on SIGTERM"
}

start_devservices
"$CTL" defaults write launchAtLogin -bool true || fail "defaults write"
start_parlovo
wait_for 10 test -f "$ENTRY" || fail "no autostart entry after a start with launchAtLogin true"
grep -qxF "Exec=\"$(readlink -f "$PARLOVO")\"" "$ENTRY" || fail "the entry does not start this program: $(cat "$ENTRY")"
desktop-file-validate "$ENTRY" || fail "the entry does not validate"
stop_parlovo

"$CTL" defaults write launchAtLogin -bool false || fail "defaults write"
start_parlovo
wait_for 10 bash -c "[ ! -e '$ENTRY' ]" || fail "the autostart entry is still there with launchAtLogin false"
stop_parlovo
echo "PASS"
