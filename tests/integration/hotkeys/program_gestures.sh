#!/usr/bin/env bash
# The whole program with the default hotkeys, used as a German typist would: AltGr+Q types
# exactly "@" into a terminal, the recording its press began is cancelled and the overlay
# never shows; Ctrl+Alt+V pastes again (nothing stored: only logged) and the terminal
# receives nothing of the chord; while another client holds the keyboard a double tap of
# Ctrl starts nothing and the log says so; a lone double tap afterwards records.
# Usage: program_gestures.sh PARLOVO PARLOVOCTL
source "$(dirname "$0")/../app/e2e_lib.sh" "$@"
GRABBER_PID=""
desktop_exit_hook() {
  if [ -n "$GRABBER_PID" ]; then kill "$GRABBER_PID" 2>/dev/null; fi
  setxkbmap us 2>/dev/null
}

start_devservices
login_demo
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"
start_parlovo
wait_log 30 "Parlovo ready."
wait_for 10 has_tray_icon || fail "no tray icon in the tray host"
tray=$(printf '%d\n' "$(tray_icon_window)")

out="$WORK/terminal.txt"
setxkbmap de || fail "setxkbmap de"
open_terminal "$out"

# X keycodes of the evdev keymap: Ctrl_L 37, Alt_L 64, Alt_R (AltGr here) 108, Q 24, V 55, X 53.
xdotool keydown 108 key 24 keyup 108
wait_for 10 bash -c "[ \"\$(cat '$out')\" = '@' ]" || fail "terminal got \"$(cat "$out")\""
wait_log 10 "Recording cancelled — modifier used in a key combination"
sleep 0.5  # an overlay shown after the grace would be mapped by now
[ "$(program_windows)" = "$tray" ] || fail "a window showed for the cancelled hold"
! log_has "Recording stopped" || fail "the cancelled hold was stopped and transcribed"

xdotool keydown 37 keydown 64 key 55 keyup 64 keyup 37
wait_log 10 "Ctrl+Alt+V: pasting stored transcript"
xdotool key 53
wait_for 10 bash -c "[ \"\$(cat '$out')\" = '@x' ]" || fail "terminal got \"$(cat "$out")\""

"$PY" "$(dirname "$0")/grab_keyboard.py" "$WORK/grabbed" &
GRABBER_PID=$!
wait_for 10 test -e "$WORK/grabbed" || fail "the grabbing client could not grab the keyboard"
double_tap_control
wait_log 10 "Hotkey ignored — another application holds the keyboard"
kill "$GRABBER_PID"
wait "$GRABBER_PID" 2>/dev/null
GRABBER_PID=""
! log_has "Recording started (long mode)" || fail "a double tap under the grab started a recording"

sleep 0.4
double_tap_control
wait_log 10 "Recording started (long mode)"
tap_control
wait_log 10 "Recording stopped, transcribing..."
echo "PASS"
