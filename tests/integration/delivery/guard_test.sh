#!/usr/bin/env bash
# What the user holds and the mode of the target never change the text: parlovoctl type
# with Shift held throughout, with Ctrl let go half a second in (a Ctrl+D would end the
# terminal's cat), into an xterm in keypad application mode, and a text with ESC, BEL and
# the C1 control U+009B on the typed route (xterm) and the paste route (a Qt field). With no
# window focused nothing is sent and the delivery says so.
set -uo pipefail
source "$(dirname "$0")/delivery_lib.sh"

status=0
setxkbmap us || { echo "FAIL: setxkbmap"; exit 1; }
XTERM_PID=""

# start_xterm OUT SETUP: an xterm running SETUP (sh), then cat writing into OUT, focused.
start_xterm() {
  : >"$1"
  xterm -u8 -geometry 100x30 -e sh -c "$2; exec cat > \"\$1\"" sh "$1" &
  XTERM_PID=$!
  desktop_track $XTERM_PID
  wait_focus XTerm
}

# expect_text OUT LABEL TEXT: OUT receives exactly TEXT.
expect_text() {
  printf '%s' "$3" >"$WORK/expected"
  wait_content "$1" "$WORK/expected" "$2" || status=1
}

# No window has the focus yet (the window manager's own focus holder would take the keys):
# nothing is typed or pasted, and neither route reports a delivery.
for cmd in type paste; do
  if "$CTL" $cmd -v -- "nowhere" 2>"$WORK/log"; then echo "FAIL: $cmd with no focused window succeeded"; status=1; fi
  grep -q 'not delivered: no window has the keyboard focus' "$WORK/log" || { echo "FAIL: $cmd: no reason"; cat "$WORK/log"; status=1; }
  grep -q 'Injection complete\|Snapshotted' "$WORK/log" && { echo "FAIL: $cmd sent something"; status=1; }
done

# Shift held by the user for the whole delivery: released for them, never pressed again.
out="$WORK/shift"
start_xterm "$out" 'stty -icanon -echo -ixon' || exit 1
xdotool keydown shift
"$CTL" type -- 'abc 1+2*3 Xyz' || { echo "FAIL: parlovoctl type (Shift held)"; status=1; }
xdotool keyup shift
expect_text "$out" "xterm with Shift held" 'abc 1+2*3 Xyz'
stop_started

# Ctrl held for half a second, in canonical mode where Ctrl+D ends cat and the terminal.
out="$WORK/ctrl"
start_xterm "$out" 'stty -echo' || exit 1
xdotool keydown ctrl
(sleep 0.5; xdotool keyup ctrl) &
release=$!
"$CTL" type -- $'def\n' || { echo "FAIL: parlovoctl type (Ctrl held)"; status=1; }
wait "$release"
expect_text "$out" "xterm with Ctrl held" $'def\n'
kill -0 "$XTERM_PID" 2>/dev/null || { echo "FAIL: the terminal ended: Ctrl reached it"; status=1; }
stop_started

# Keypad application mode: keypad keys would arrive as ESC O k (+), ESC O j (*) and so on.
out="$WORK/keypad"
start_xterm "$out" "printf '\\033='; stty -icanon -echo -ixon" || exit 1
"$CTL" type -- '1+2*3-4/5=6.7' || { echo "FAIL: parlovoctl type (keypad mode)"; status=1; }
expect_text "$out" "xterm in keypad application mode" '1+2*3-4/5=6.7'
xdotool key Num_Lock
"$CTL" type -- '1+2*3-4/5=6.7' || { echo "FAIL: parlovoctl type (keypad mode, Num Lock)"; status=1; }
xdotool key Num_Lock
expect_text "$out" "xterm in keypad application mode, Num Lock toggled" \
  '1+2*3-4/5=6.71+2*3-4/5=6.7'
stop_started

# Control characters: stripped on the typed route ...
dirty=$'a\e[201~b\ac\u009bd\r\ne\x7f'
clean=$'a[201~bcd\ne'
out="$WORK/controls"
start_xterm "$out" 'stty -icanon -echo -ixon' || exit 1
"$CTL" type -- "$dirty" || { echo "FAIL: parlovoctl type (control characters)"; status=1; }
expect_text "$out" "xterm typed control characters" "$clean"
stop_started

# ... and on the paste route.
out="$WORK/qt-controls"; : >"$out"
"$TARGET" --out "$out" --class QtTarget &
desktop_track $!
wait_ready "$out" QtTarget || exit 1
"$CTL" paste -- "$dirty" || { echo "FAIL: parlovoctl paste (control characters)"; status=1; }
expect_text "$out" "Qt field pasted control characters" "$clean"
stop_started

[ $status -eq 0 ] && echo "PASS"
exit $status
