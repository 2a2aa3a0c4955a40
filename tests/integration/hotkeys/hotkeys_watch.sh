#!/usr/bin/env bash
# `parlovoctl hotkeys watch` against the test desktop, with xdotool as the user: the
# double tap, the hold and the paste chords print their requests, and with the two-key
# form 6+7 an xterm running cat receives the 6 but not the 7. Modifiers used in key
# combinations (Ctrl+A Ctrl+C, AltGr+Q on a German layout) start nothing, Ctrl+Alt+V never
# reaches the focused xterm, and nothing starts while another client grabs the keyboard.
set -uo pipefail
[ -n "${PARLOVO_TEST_ENV:-}" ] || { echo "needs scripts/test-env"; exit 77; }
CTL="${PARLOVO_BUILD_DIR:?}/tools/parlovoctl/parlovoctl"
# shellcheck source=../../../scripts/lib/desktop.sh
source "$(dirname "$0")/../../../scripts/lib/desktop.sh"
WORK=$(mktemp -d)
desktop_init "$WORK"
WATCH_PID=""
XTERM_PID=""
GRABBER_PID=""
desktop_exit_hook() { setxkbmap us 2>/dev/null; }
desktop_fail_hook() {
  echo "--- watch output:"; cat "$WORK/out" 2>/dev/null
  echo "--- watch errors:"; cat "$WORK/err" 2>/dev/null
}

NL=$'\n'

# Waits until FILE holds exactly EXPECTED, or one of the ALTERNATIVES (up to 10 s).
wait_for_content() {
  local file=$1 content want
  shift
  for _ in $(seq 200); do
    content=$(cat "$file" 2>/dev/null)
    for want in "$@"; do [ "$content" = "$want" ] && return 0; done
    sleep 0.05
  done
  fail "expected $(printf %q "$1") in $file, got $(printf %q "$(cat "$file" 2>/dev/null)")"
}

start_watch() {
  : >"$WORK/out"
  "$CTL" hotkeys watch >"$WORK/out" 2>"$WORK/err" &
  WATCH_PID=$!
  desktop_track "$WATCH_PID"
  for _ in $(seq 200); do
    grep -q '^watching' "$WORK/err" && return 0
    kill -0 "$WATCH_PID" 2>/dev/null || fail "hotkeys watch exited"
    sleep 0.05
  done
  fail "hotkeys watch did not start"
}

# Opens an xterm titled TITLE whose terminal (set up with `stty STTY`) copies what it
# receives into FILE, and focuses it; sets XTERM_PID.
open_xterm() {
  local title=$1 file=$2 stty_args=$3 window=""
  xterm -title "$title" -e sh -c "stty $stty_args; : > '$file.ready'; exec cat > '$file'" 2>/dev/null &
  XTERM_PID=$!
  desktop_track "$XTERM_PID"
  for _ in $(seq 200); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -1)
    [ -n "$window" ] && [ -e "$file.ready" ] && break
    sleep 0.05
  done
  [ -n "$window" ] && [ -e "$file.ready" ] || fail "xterm $title did not open"
  xdotool windowactivate --sync "$window" 2>/dev/null
  xdotool windowfocus --sync "$window" || fail "could not focus the xterm"
}

close_xterm() {
  kill "$XTERM_PID" 2>/dev/null
  wait "$XTERM_PID" 2>/dev/null
  XTERM_PID=""
}

# A lone hold of the right Alt key, which records under every layout: after the gestures
# before it, the watch shows exactly EXPECTED followed by this hold.
expect_then_hold() {
  local expected=$1
  sleep 0.4  # apart from the gestures before
  xdotool keydown 108 sleep 0.3 keyup 108
  wait_for_content "$WORK/out" "${expected:+$expected$NL}start short${NL}stop"
}

stop_watch() {
  kill -INT "$WATCH_PID"
  wait "$WATCH_PID" || fail "hotkeys watch did not end cleanly on SIGINT"
  WATCH_PID=""
}

# X keycodes of the evdev keymap: Ctrl_L 37, Alt_L 64, Alt_R 108, V 55, 6 15, 7 16, Return 36.
echo "== default configuration: double tap of Ctrl, hold of the right Alt, paste chords"
start_watch
xdotool key --delay 50 37 37
wait_for_content "$WORK/out" "start long"
xdotool key 37
wait_for_content "$WORK/out" $'start long\nstop'
xdotool keydown 64 keyup 64 keydown 108
wait_for_content "$WORK/out" $'start long\nstop\nstart short'
xdotool keyup 108
wait_for_content "$WORK/out" $'start long\nstop\nstart short\nstop'
sleep 0.4  # apart from the last Ctrl press, so the next two form no double tap
xdotool keydown 37 key 55 keyup 37
wait_for_content "$WORK/out" $'start long\nstop\nstart short\nstop\nuser-paste'
sleep 0.4
xdotool keydown 37 keydown 64 key 55 keyup 64 keyup 37
wait_for_content "$WORK/out" $'start long\nstop\nstart short\nstop\nuser-paste\npaste-again'
stop_watch

echo "== modifiers used in key combinations start nothing"
start_watch
# X keycodes: A 38, C 54, Shift_L 50.
xdotool keydown 37 key 38 keyup 37 keydown 37 key 54 keyup 37  # Ctrl+A, Ctrl+C
SEEN=$'start short\nstop'
expect_then_hold ""
xdotool key 37 key 38 key 37  # Ctrl tap, A, Ctrl tap
expect_then_hold "$SEEN"
SEEN+=$'\nstart short\nstop'
xdotool key 37 key 50 key 37  # Shift between two Ctrl taps
expect_then_hold "$SEEN"
SEEN+=$'\nstart short\nstop'
xdotool keydown 108 sleep 0.5 key 38 keyup 108  # Right Alt used as a modifier after the grace
wait_for_content "$WORK/out" "$SEEN"$'\nstart short\ncancel'
stop_watch

echo "== AltGr+Q on a German layout types @ and starts nothing"
setxkbmap de || fail "setxkbmap de"
open_xterm parlovo-hotkeys-altgr "$WORK/altgr" "-echo"
start_watch
xdotool keydown 108 key 24 keyup 108 key 36  # AltGr+Q, Return
wait_for_content "$WORK/altgr" "@"
# Decided inside the grace the gesture prints nothing; on a slow machine it may print
# "cancel". Then the right Alt alone still records under this layout.
sleep 0.4
xdotool keydown 108 sleep 0.3 keyup 108
wait_for_content "$WORK/out" "start short${NL}stop" "cancel${NL}start short${NL}stop"
stop_watch
close_xterm
setxkbmap us || fail "setxkbmap us"

echo "== Ctrl+Alt+V pastes again and never reaches the focused xterm"
open_xterm parlovo-hotkeys-chord "$WORK/chord" "raw -echo"
start_watch
xdotool keydown 37 keydown 64 key 55 keyup 64 keyup 37
wait_for_content "$WORK/out" "paste-again"
xdotool key 53  # x: the only byte the terminal may have received
wait_for_content "$WORK/chord" "x"
stop_watch
close_xterm

echo "== nothing starts while another client holds the keyboard"
start_watch
/usr/bin/python3 "$(dirname "$0")/grab_keyboard.py" "$WORK/grabbed" &
GRABBER_PID=$!
desktop_track "$GRABBER_PID"
for _ in $(seq 200); do
  [ -e "$WORK/grabbed" ] && break
  kill -0 "$GRABBER_PID" 2>/dev/null || fail "the grabbing client could not grab the keyboard"
  sleep 0.05
done
[ -e "$WORK/grabbed" ] || fail "the grabbing client did not start"
xdotool key --delay 50 37 37  # a double tap
xdotool keydown 108 sleep 0.3 keyup 108  # a hold
kill "$GRABBER_PID"
wait "$GRABBER_PID" 2>/dev/null
GRABBER_PID=""
expect_then_hold ""
grep -q 'Hotkey ignored — another application holds the keyboard' "$WORK/err" ||
  fail "the ignored gesture was not logged"
stop_watch

echo "== two-key form 6+7 withholds the 7 from the focused xterm"
"$CTL" defaults write hotkey.short.keyCode -int 22 &&
"$CTL" defaults write hotkey.short.modFlag -int 0 &&
"$CTL" defaults write hotkey.short.key1 -int 22 &&
"$CTL" defaults write hotkey.short.key2 -int 26 &&
"$CTL" defaults write hotkey.short.isModifier -bool false &&
"$CTL" defaults write hotkey.short.display -string "Hold 6+7" || fail "could not store the two-key form"
open_xterm parlovo-hotkeys-cat "$WORK/typed" "-echo"
start_watch
grep -q 'short Hold 6+7' "$WORK/err" || fail "the two-key form was not loaded"
xdotool keydown 15 keydown 16
wait_for_content "$WORK/out" "start short"
xdotool keyup 15
wait_for_content "$WORK/out" $'start short\nstop'
xdotool keyup 16
xdotool key 16 key 36  # a lone 7 types, and Return hands the line to cat
wait_for_content "$WORK/typed" "67"
stop_watch
echo "PASS"
