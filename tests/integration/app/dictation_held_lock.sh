#!/usr/bin/env bash
# A busy program answers "busy" instead of replaying late, and a dictation's text goes only
# into the window it began in.
# 1. Another process holds the history's lock (`flock … sleep 25`) across a dictation's end,
#    and the program is frozen (as its main thread once was on that lock) while
#    `parlovoctl dictation toggle` and `parlovo --preferences` arrive: both are told Parlovo
#    is busy and fail; once it runs again the transcript is typed into the terminal focused
#    at the start, no recording starts, no preferences window opens, the history keeps it.
# 2. The preferences opened during a recording do not receive its text: the terminal does.
# 3. The terminal a recording began in is closed before its end, another one has the focus:
#    nothing is typed there, it is not logged as pasted, and Ctrl+Alt+V (the user's own
#    choice) pastes it there.
# Usage: dictation_held_lock.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
text="Typed where it began."

signed_in_with_scripted_server "$SERVER" "$text"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Parlovo ready."
out="$WORK/terminal.txt"
open_terminal "$out"
terminal="$TERM_WINDOW"
count_lines() { grep -cF -- "$1" "$LOGFILE"; }
# expect_terminal N: the terminal has received the text N times (its cat writes on where it
# was, so the file is never emptied).
expect_terminal() {
  local i
  : >"$WORK/expected"
  for i in $(seq "$1"); do printf ' %s' "$text" >>"$WORK/expected"; done
  wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got $(tr -d '\0' <"$out")"
}
preferences_open() { window_named "Parlovo — Preferences" >/dev/null; }

# --- 1. The held lock and a frozen program.
lock="$XDG_DATA_HOME/Parlovo/history.enc.lock"
mkdir -p "$(dirname "$lock")"
flock -o "$lock" sleep 25 &
holder=$!
desktop_track $holder
wait_for 10 bash -c "! flock -n '$lock' true" || fail "the lock is not held"

stop_and_freeze() {
  toggle_by_command
  kill -STOP "$PARLOVO_PID"
}
long_recording toggle_by_command stop_and_freeze "$WORK/speech.wav"
"$CTL" dictation toggle >"$WORK/late-toggle.out" 2>&1 &
late_toggle=$!
"$PARLOVO" --preferences >"$WORK/late-preferences.out" 2>&1 &
late_preferences=$!
# Each gives up waiting for the answer: by then its request is older than Parlovo lets a
# start wait.
wait $late_toggle && fail "a toggle sent to a busy program succeeded"
wait $late_preferences && fail "--preferences sent to a busy program succeeded"
kill -CONT "$PARLOVO_PID"
grep -qF "busy" "$WORK/late-toggle.out" || fail "parlovoctl did not say busy: $(cat "$WORK/late-toggle.out")"
grep -qF "busy" "$WORK/late-preferences.out" || fail "parlovo did not say busy: $(cat "$WORK/late-preferences.out")"

wait_pasted 30 "$text"
expect_terminal 1
wait_log 10 "Instance command refused: dictation toggle came"
wait_log 10 "Instance command refused: --preferences came"
[ "$(count_lines "Recording started")" = 1 ] || fail "a recording started late"
! preferences_open || fail "the preferences opened late"
kill "$holder"
wait_for 10 flock -n "$lock" true || fail "the lock is still held"
history_has_one || fail "the history does not hold the dictation: $(history_texts)"

# --- 2. The preferences, opened during a recording, do not get its text.
open_preferences() {
  toggle_by_command
  "$PARLOVO" --preferences >"$WORK/preferences.out" 2>&1 || fail "--preferences: $(cat "$WORK/preferences.out")"
  wait_for 10 preferences_open || fail "no preferences window"
  wait_for 10 bash -c "[ \"\$(xdotool getactivewindow)\" = \"$(window_named "Parlovo — Preferences")\" ]" \
    || fail "the preferences did not take the focus"
}
long_recording open_preferences toggle_by_command "$WORK/speech.wav"
wait_for 30 bash -c "[ \"\$(grep -cF 'Transcript pasted' '$LOGFILE')\" = 2 ]" || fail "the second dictation was not pasted"
expect_terminal 2
xdotool windowclose "$(window_named "Parlovo — Preferences")" 2>/dev/null || true

# --- 3. The window it began in is gone at its end: nothing goes into the one focused now.
other="$WORK/other.txt"
: >"$other"
xterm -u8 -title parlovo-e2e-second -e sh -c 'stty -icanon -echo; exec cat >"$0"' "$other" >/dev/null 2>&1 &
desktop_track $!
wait_for 20 bash -c "xdotool search --onlyvisible --name '^parlovo-e2e-second$' >/dev/null 2>&1" || fail "no second terminal"
second=$(xdotool search --onlyvisible --name '^parlovo-e2e-second$' | head -1)
xdotool windowactivate --sync "$second" || fail "could not focus the second terminal"
sleep 0.5  # the shell sets the terminal mode before anything is typed
close_and_stop() {
  xdotool windowkill "$second"
  xdotool windowactivate --sync "$terminal" || fail "could not focus the first terminal"
  toggle_by_command
}
long_recording toggle_by_command close_and_stop "$WORK/speech.wav"
wait_log 30 "Transcript not delivered: "
log_has "has the focus, not" || fail "the refusal does not say which window has the focus"
[ "$(count_lines "Transcript pasted")" = 2 ] || fail "an undelivered transcript was logged as pasted"
# Typing runs before the delivery reports: what the terminal has now is all it got.
cmp -s "$out" "$WORK/expected" || fail "the focused terminal got $(tr -d '\0' <"$out")"
xdotool keydown 37 keydown 64 key 55 keyup 64 keyup 37  # Ctrl+Alt+V
expect_terminal 3
echo "PASS"
