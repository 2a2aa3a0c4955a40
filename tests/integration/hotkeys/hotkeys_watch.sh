#!/usr/bin/env bash
# `parlovoctl hotkeys watch` against the test desktop, with xdotool as the user: the
# double tap, the hold and the paste chords print their requests, and with the two-key
# form 6+7 an xterm running cat receives the 6 but not the 7.
set -uo pipefail
[ -n "${PARLOVO_TEST_ENV:-}" ] || { echo "needs scripts/test-env"; exit 77; }
CTL="${PARLOVO_BUILD_DIR:?}/tools/parlovoctl/parlovoctl"
WORK=$(mktemp -d)
WATCH_PID=""
XTERM_PID=""
cleanup() {
  [ -n "$WATCH_PID" ] && kill "$WATCH_PID" 2>/dev/null
  [ -n "$XTERM_PID" ] && kill "$XTERM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- watch output:"; cat "$WORK/out" 2>/dev/null
  echo "--- watch errors:"; cat "$WORK/err" 2>/dev/null
  exit 1
}

# Waits until FILE holds exactly EXPECTED (up to 10 s).
wait_for_content() {
  local file=$1 expected=$2
  for _ in $(seq 200); do
    [ "$(cat "$file" 2>/dev/null)" = "$expected" ] && return 0
    sleep 0.05
  done
  fail "expected $(printf %q "$expected") in $file, got $(printf %q "$(cat "$file" 2>/dev/null)")"
}

start_watch() {
  : >"$WORK/out"
  "$CTL" hotkeys watch >"$WORK/out" 2>"$WORK/err" &
  WATCH_PID=$!
  for _ in $(seq 200); do
    grep -q '^watching' "$WORK/err" && return 0
    kill -0 "$WATCH_PID" 2>/dev/null || fail "hotkeys watch exited"
    sleep 0.05
  done
  fail "hotkeys watch did not start"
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

echo "== two-key form 6+7 withholds the 7 from the focused xterm"
"$CTL" defaults write hotkey.short.keyCode -int 22 &&
"$CTL" defaults write hotkey.short.modFlag -int 0 &&
"$CTL" defaults write hotkey.short.key1 -int 22 &&
"$CTL" defaults write hotkey.short.key2 -int 26 &&
"$CTL" defaults write hotkey.short.isModifier -bool false &&
"$CTL" defaults write hotkey.short.display -string "Hold 6+7" || fail "could not store the two-key form"
xterm -title parlovo-hotkeys-cat -e sh -c "stty -echo; cat > '$WORK/typed'" 2>/dev/null &
XTERM_PID=$!
WINDOW=""
for _ in $(seq 200); do
  WINDOW=$(xdotool search --name parlovo-hotkeys-cat 2>/dev/null | head -1)
  [ -n "$WINDOW" ] && break
  sleep 0.05
done
[ -n "$WINDOW" ] || fail "xterm did not open"
xdotool windowactivate --sync "$WINDOW" || fail "could not focus the xterm"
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
