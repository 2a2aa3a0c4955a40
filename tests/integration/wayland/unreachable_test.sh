#!/usr/bin/env bash
# On a desktop where we type only through XWayland (KWin, GNOME), a native Wayland window
# in front is out of reach: parlovoctl type and paste send it nothing, fail, and say why,
# instead of reporting a delivery that went nowhere.
# Usage (through scripts/test-env-wayland kwin|gnome): unreachable_test.sh PARLOVOCTL QT_TARGET
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wayland_lib.sh"
CTL=$1
TARGET=$2

out="$WORK/field"
QT_QPA_PLATFORM=wayland "$TARGET" --out "$out" --class parlovo-wayland-target >"$WORK/target.log" 2>&1 &
desktop_track $!
for _ in $(seq 200); do [ -e "$out.ready" ] && break; sleep 0.1; done
[ -e "$out.ready" ] || die "the Wayland field never got the focus: $(cat "$WORK/target.log")"
sleep 0.5

# KWin without the desktop entry's grant (as here) names the fake input it did not grant.
reason="not delivered: the focused window is not an X11 window"
[ "${PARLOVO_TEST_ENV_WAYLAND:-}" = kwin ] &&
  reason="not delivered: the focused window is a native Wayland window, which only KDE's fake input reaches (not granted)"

for cmd in type paste; do
  if "$CTL" $cmd -v -- "nowhere" 2>"$WORK/$cmd.log"; then cat "$WORK/$cmd.log"; die "$cmd into a Wayland window reported success"; fi
  grep -qF "$reason" "$WORK/$cmd.log" \
    || { cat "$WORK/$cmd.log"; die "$cmd: the reason is missing"; }
  echo "ok: $cmd"
done
sleep 0.5
[ ! -s "$out" ] || die "the Wayland field received \"$(cat "$out")\""
echo "PASS"
