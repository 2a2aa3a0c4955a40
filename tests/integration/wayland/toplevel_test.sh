#!/usr/bin/env bash
# The window list through foreign-toplevel: the frontmost application is the focused
# window's app_id (with its title as the name), and activating a saved app_id brings its
# window back to the front.
# Usage (through scripts/test-env-wayland): toplevel_test.sh WAYLAND_PROBE
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wayland_lib.sh"
PROBE_BIN=$1

foot --app-id=parlovo-first --title="First window" -- sleep 600 >>"$WORK/foot.log" 2>&1 &
desktop_track $!
wait_focused parlovo-first
foot --app-id=parlovo-second --title="Second window" -- sleep 600 >>"$WORK/foot.log" 2>&1 &
desktop_track $!
wait_focused parlovo-second

[ "$("$PROBE_BIN" frontmost)" = $'parlovo-second\tSecond window' ] || die "frontmost: '$("$PROBE_BIN" frontmost)'"
[ "$("$PROBE_BIN" activate parlovo-first)" = parlovo-first ] || die "the tracker did not see the activation"
wait_focused parlovo-first
[ "$("$PROBE_BIN" frontmost)" = $'parlovo-first\tFirst window' ] || die "frontmost after activate: '$("$PROBE_BIN" frontmost)'"
if "$PROBE_BIN" activate parlovo-nonexistent 2>/dev/null; then die "activated a window that does not exist"; fi
wait_focused parlovo-first
echo "PASS"
