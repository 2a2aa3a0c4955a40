#!/usr/bin/env bash
# A desktop without a tray host (GNOME without an AppIndicator extension, a bare tiling
# window manager): the signed-in program says so in one log line and one notification, and
# the desktop entry's actions still reach it — `parlovo --preferences` and `--history` open their windows in the
# running program, `parlovo --quit` ends it with 0.
# Usage: no_tray.sh PARLOVO PARLOVOCTL
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
login_demo
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"

# A display of our own, with no tray host on it.
desktop_start_xvfb 1280x800x24 +extension XInputExtension || fail "Xvfb did not start"

# The notification is a call to the desktop's notification service on the session bus.
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  >"$WORK/notify.log" 2>&1 &
desktop_track $!
sleep 0.5
start_parlovo
wait_log 30 "Parlovo ready."
wait_log 10 "No system tray available — "
[ "$(grep -c "No system tray available" "$LOGFILE")" = 1 ] || fail "the tray line was logged more than once"
wait_for 10 grep -qF "Parlovo is running without a tray icon" "$WORK/notify.log" \
  || fail "no notification: $(cat "$WORK/notify.log")"

for case in "--preferences|Parlovo — Preferences" "--history|Parlovo — History"; do
  option=${case%%|*} title=${case#*|}
  "$PARLOVO" "$option" >"$WORK/option.out" 2>&1 || fail "parlovo $option: $(cat "$WORK/option.out")"
  wait_for 10 window_named "$title" >/dev/null || fail "parlovo $option showed no \"$title\" window"
done
program_ended && fail "the program ended"

"$PARLOVO" --quit >"$WORK/option.out" 2>&1 || fail "parlovo --quit: $(cat "$WORK/option.out")"
wait_exit 15 || fail "the program still runs after parlovo --quit"
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after parlovo --quit"
echo "PASS"
