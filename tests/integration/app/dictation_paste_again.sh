#!/usr/bin/env bash
# A dictation that ends with no window focused is not reported as pasted: the log names
# the reason, the overlay tells the user, and the transcript stays stored. Ctrl+Alt+V then
# pastes it exactly into an xterm (which pastes no clipboard by key: it is typed; cat -v
# shows any ^V or other control character the chord would leave), a Qt and a GTK field,
# released modifiers first or the key first, once however long the chord is held; nothing
# of the chord arrives, and the releases of Ctrl and Alt still reach the focused window.
# Usage: dictation_paste_again.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER QT_TARGET GTK_TARGET
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
QT_TARGET="$4"
GTK_TARGET="$5"
text="Grüße — ça va, 你好 🎉 done."

signed_in_with_scripted_server "$SERVER" "$text"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

long_recording double_tap_control tap_control "$WORK/speech.wav"
wait_log 30 "Transcript not delivered: no window has the keyboard focus"
! log_has "Transcript pasted" || fail "an undelivered transcript was logged as pasted"
wait_for 5 bash -c "[ \"\$(xdotool search --onlyvisible --pid $PARLOVO_PID 2>/dev/null | wc -l)\" -gt 1 ]" \
  || fail "the overlay did not show the message"

printf ' %s' "$text" >"$WORK/expected"
# Our own grab of the chord is no other application's: no paste-again takes the clipboard
# route, so the user's clipboard owner (an xclip that ends once another client takes the
# selection) lives on.
own_clipboard "the user's own clipboard"
# key_repeat DELAY INTERVAL: the X server repeats a key held down after DELAY ms, every
# INTERVAL ms (as `xset r rate` sets it); prints the delay and interval it had.
key_repeat() {
  "$PY" - "$1" "$2" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(None))
if not d.value:
    sys.exit("no X display")
use_core_keyboard = 0x100
delay, interval = ctypes.c_uint(), ctypes.c_uint()
x.XkbGetAutoRepeatRate(d, use_core_keyboard, ctypes.byref(delay), ctypes.byref(interval))
x.XAutoRepeatOn(d)
if not x.XkbSetAutoRepeatRate(d, use_core_keyboard, int(sys.argv[1]), int(sys.argv[2])):
    sys.exit("the X server did not take the repeat rate")
x.XSync(d, 0)
print(delay.value, interval.value)
PY
}
# X keycodes: Ctrl_L 37, Alt_L 64, V 55.
chord_key_last() { xdotool keydown 37 keydown 64 key 55 keyup 64 keyup 37; }
chord_modifiers_first() { xdotool keydown 37 keydown 64 keydown 55 keyup 64 keyup 37 keyup 55; }
pastes=0
paste_again() {
  pastes=$((pastes + 1))
  "$1"
  wait_for 10 bash -c "[ \"\$(grep -c 'Ctrl+Alt+V: pasting stored transcript' '$LOGFILE')\" -ge $pastes ]" \
    || fail "paste-again $pastes not requested"
}

# xterm: typed, byte for byte as cat -v shows it.
out="$WORK/xterm.txt"
: >"$out"
# The shell marks the terminal ready once it has set the terminal mode: typed before that,
# the text would wait for a newline.
xterm -u8 -title parlovo-e2e-terminal -e sh -c 'stty -icanon -echo; : >"$0.ready"; exec cat -v >>"$0"' "$out" \
  >/dev/null 2>&1 &
desktop_track $!
wait_for 20 bash -c "xdotool search --onlyvisible --name '^parlovo-e2e-terminal$' >/dev/null 2>&1" || fail "no terminal window"
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^parlovo-e2e-terminal$' | head -1)"
wait_for 20 test -e "$out.ready" || fail "the terminal's shell never set the terminal mode"
cat -v "$WORK/expected" >"$WORK/expected-v"
for chord in chord_key_last chord_modifiers_first; do
  : >"$out"
  paste_again $chord
  wait_for 20 cmp -s "$out" "$WORK/expected-v" || fail "xterm ($chord) got \"$(cat "$out")\""
done

# The chord held with the key repeat on, for longer than typing waits for our grab to end:
# one press, one paste. A tap of the chord follows; the program takes key events in order,
# so once that paste is asked for, every repeat of the hold has been seen.
key_repeat 150 30 >"$WORK/key-repeat" || fail "could not set the key repeat"
desktop_exit_hook() {
  local delay interval
  read -r delay interval <"$WORK/key-repeat" && key_repeat "$delay" "$interval" >/dev/null
}
cat "$WORK/expected-v" "$WORK/expected-v" >"$WORK/expected-v-twice"
: >"$out"
xdotool keydown 37 keydown 64 keydown 55 sleep 2.5 keyup 55 keyup 64 keyup 37
pastes=$((pastes + 1))
paste_again chord_key_last
wait_for 20 cmp -s "$out" "$WORK/expected-v-twice" || fail "xterm (held, then tapped) got \"$(cat "$out")\""
requested=$(grep -c 'Ctrl+Alt+V: pasting stored transcript' "$LOGFILE")
[ "$requested" = "$pastes" ] || fail "$pastes presses of the chord asked for $requested pastes"

# Ctrl and Alt let go before V: their releases came to our grab; the focused window (xev
# here) still gets them, so it does not take them for held.
xev -event keyboard >"$WORK/xev.txt" 2>&1 &
desktop_track $!
wait_for 10 bash -c "xdotool search --onlyvisible --name '^Event Tester$' >/dev/null 2>&1" || fail "no xev window"
xev_window=$(xdotool search --onlyvisible --name '^Event Tester$' | head -1)
xdotool windowactivate --sync "$xev_window"
wait_for 10 bash -c "[ \"\$(xdotool getwindowfocus -f)\" = $xev_window ]" || fail "xev never got the keyboard focus"
paste_again chord_modifiers_first
for key in Control_L Alt_L; do
  wait_for 10 bash -c "grep -A2 '^KeyRelease' '$WORK/xev.txt' | grep -q $key" \
    || fail "the focused window never got the release of $key"
done
kill "${DESKTOP_PIDS[-1]}"

# A Qt and a GTK field: focused (the field says so) and the active window of the window
# manager, which the program asks where the keys go.
check_field() {
  local label="$1" out="$2" chord="$3" pid="$4"
  wait_for 10 test -e "$out.ready" || fail "$label never got the focus"
  wait_for 10 bash -c "[ \"\$(xdotool getactivewindow getwindowpid 2>/dev/null)\" = $pid ]" \
    || fail "$label is not the active window"
  paste_again "$chord"
  wait_for 20 cmp -s "$out" "$WORK/expected" || fail "$label ($chord) got \"$(cat "$out" 2>/dev/null)\""
}
"$QT_TARGET" --out "$WORK/qt.txt" --class QtTarget &
desktop_track $!
check_field "Qt field" "$WORK/qt.txt" chord_modifiers_first "${DESKTOP_PIDS[-1]}"
kill "${DESKTOP_PIDS[-1]}"
/usr/bin/python3 "$GTK_TARGET" "$WORK/gtk.txt" &
desktop_track $!
check_field "GTK field" "$WORK/gtk.txt" chord_modifiers_first "${DESKTOP_PIDS[-1]}"
kill -0 "$CLIPBOARD_PID" 2>/dev/null || fail "a paste-again went through the clipboard"
! log_has "not delivered: " || [ "$(grep -c 'not delivered: ' "$LOGFILE")" = 1 ] || fail "a paste-again was not delivered"
echo "PASS"
