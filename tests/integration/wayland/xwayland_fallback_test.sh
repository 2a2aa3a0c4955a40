#!/usr/bin/env bash
# A Wayland session whose compositor offers none of our protocols, with XWayland (as on
# GNOME): parlovoctl falls back to X11 for typing and the frontmost window, and to Qt
# through XWayland for the clipboard. Played on the test X server with WAYLAND_DISPLAY
# naming a compositor that is not there: typed and pasted text arrives exactly in an X11
# field, and the user's clipboard (plain text, HTML, PNG) is back once parlovoctl is gone.
# Usage (through scripts/test-env): xwayland_fallback_test.sh PARLOVOCTL TEXT_TARGET
source "$(dirname "$0")/../delivery/delivery_lib.sh" "$@"
export WAYLAND_DISPLAY=parlovo-no-compositor
# parlovoctl must pick the X11 platform itself; the targets are X11 clients.
unset QT_QPA_PLATFORM
status=0

expect_log() {  # LOG TEXT...
  local log=$1 line; shift
  for line in "$@"; do grep -qF -- "$line" "$log" || { echo "FAIL: no line \"$line\""; cat "$log"; status=1; }; done
}

# Typed into a Qt field through XTest.
out="$WORK/typed"; : >"$out"
printf 'typed ü — 你好 🎉' >"$WORK/typed.expected"
QT_QPA_PLATFORM=xcb "$TARGET" --out "$out" --class QtTarget &
desktop_track $!
wait_ready "$out" QtTarget || exit 1
"$CTL" type -v -- "typed ü — 你好 🎉" 2>"$WORK/typed.log" || { echo "FAIL: parlovoctl type"; status=1; }
expect_log "$WORK/typed.log" "typing by XWayland" "clipboard by Qt on XWayland" "Qt on XWayland" "Paste route: typed injection"
wait_content "$out" "$WORK/typed.expected" "typed through XWayland" || status=1
stop_started

# Pasted: the user's clipboard comes back, served after parlovoctl exits.
clip="$WORK/clip"; mkdir -p "$clip"
printf 'user text ü — 你好' >"$clip/plain"
printf '<p><b>user</b> text ü</p>' >"$clip/html"
convert -size 7x5 xc:'#12ab34' -fill '#ff0000' -draw 'point 3,2' png:"$clip/png" || { echo "FAIL: convert"; exit 1; }
QT_QPA_PLATFORM=xcb "$TARGET" --own-clipboard "$clip" &
desktop_track $!
for _ in $(seq 100); do xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png && break; sleep 0.1; done
out="$WORK/pasted"; : >"$out"
printf 'pasted ü 🎉' >"$WORK/pasted.expected"
QT_QPA_PLATFORM=xcb "$TARGET" --out "$out" --class QtTarget &
desktop_track $!
wait_ready "$out" QtTarget || exit 1
"$CTL" paste -v -- "pasted ü 🎉" 2>"$WORK/pasted.log" || { echo "FAIL: parlovoctl paste"; status=1; }
expect_log "$WORK/pasted.log" "Restored user clipboard (1 items)" "Clipboard handed to a background owner (process"
wait_content "$out" "$WORK/pasted.expected" "pasted through XWayland" || status=1
for t in plain:text/plain html:text/html png:image/png; do
  xclip -selection clipboard -o -t "${t#*:}" >"$WORK/got" 2>/dev/null
  cmp -s "$WORK/got" "$clip/${t%%:*}" || { echo "FAIL: ${t#*:} not restored"; status=1; }
done
! xclip -selection clipboard -o -t TARGETS | grep -q 'com.parlovo.transcript' || { echo "FAIL: our transcript stayed"; status=1; }
# The background owner leaves once another client copies.
server=$(sed -n 's/.*Clipboard handed to a background owner (process \([0-9]*\)).*/\1/p' "$WORK/pasted.log")
printf 'taken over' | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
desktop_track $!
for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$server" 2>/dev/null || { echo "FAIL: the clipboard owner $server stayed"; kill "$server"; status=1; }

[ $status -eq 0 ] && echo "PASS"
exit $status
