#!/usr/bin/env bash
# "Type as I speak" from end to end against the scripted recognition server, whose finals
# come while the user still speaks, each when the test lets it (a file in $WORK/gate).
# 1. Into a Qt text box: the first sentence is there before the stop. The user then
#    focuses a terminal: the next sentence does not arrive there (the program logs that
#    the text waits); focused again, the box gets it. After the stop the box holds exactly
#    what the stop alone would have typed, and the history the whole text once.
# 2. Into a terminal of the terminal set (an xterm of the class "kitty", so the parts go
#    through the clipboard with Ctrl+Shift+V): the first sentence is there before the
#    stop, the whole text exactly after it.
# 3. Into a second Qt text box, with the focus moved away and left there: at the stop the
#    box is focused again and gets the rest, the other window nothing.
# Usage: dictation_live.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER TEXT_TARGET
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
TARGET="$4"
first="Hello there from the first sentence."
second="Then a second one follows here."
third="And a third comes now."
fourth="The last one ends it."
text="$first $second $third $fourth"
GATE="$WORK/gate"
mkdir -p "$GATE"

signed_in_with_scripted_server "$SERVER" "" --paced "$first|$second|$third|$fourth" --paced-bytes 16000 --paced-gate "$GATE"
"$CTL" defaults write delivery.liveInsertion -bool true || fail "defaults write"
# The microphone hears something all along: a long recording of silence.
sox -n -r 48000 -c 2 "$WORK/silence.wav" trim 0 60 || fail "sox"
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

holds_exactly() { printf '%s' "$2" >"$WORK/expected" && cmp -s "$1" "$WORK/expected"; }
# log_count TEXT: how many lines of the log contain TEXT.
log_count() { grep -cF -- "$1" "$LOGFILE" 2>/dev/null; }
DICTATION=0
still_recording() { [ "$(log_count "Recording stopped")" -lt "$DICTATION" ]; }
# wait_count SECONDS TEXT: the log has a line with TEXT for this dictation (one in each).
wait_count() { wait_for "$1" bash -c "[ \"\$(grep -cF -- '$2' '$LOGFILE')\" -ge $DICTATION ]" || fail "no log line \"$2\" within $1 s"; }
# dictation_start: a long recording with the silence playing; the gate is closed.
dictation_start() {
  rm -f "$GATE"/*
  DICTATION=$((DICTATION + 1))
  double_tap_control
  wait_count 10 "Recording started (long mode)"
  wait_count 30 "WebSocket connected"
  paplay -d "$PARLOVO_VMIC_SINK" "$WORK/silence.wav" &
  SILENCE_PID=$!
  STARTED+=($SILENCE_PID)
}
dictation_stop() {
  tap_control
  wait_count 10 "Recording stopped, transcribing..."
  wait_count 30 "Transcript pasted: ${#text} characters"
  kill "$SILENCE_PID" 2>/dev/null
}

# --- 1. A Qt text box, and the focus moved away and back.
box="$WORK/box.txt"
"$TARGET" --out "$box" --class LiveBox >/dev/null 2>&1 &
STARTED+=($!)
wait_for 20 test -e "$box.ready" || fail "the text box never got the focus"
BOX_WINDOW=$(xdotool getactivewindow)
dictation_start
touch "$GATE/1"
wait_for 20 holds_exactly "$box" " $first" || fail "the first sentence is not in the box before the stop: \"$(cat "$box" 2>/dev/null)\""
touch "$GATE/2"
live=" $first $second"
wait_for 20 holds_exactly "$box" "$live" || fail "the box holds \"$(cat "$box")\""
still_recording || fail "the recording stopped early"

other="$WORK/other.txt"
open_terminal "$other"
OTHER_PID=${STARTED[-1]}
touch "$GATE/3"
wait_log 20 "Type as I speak: LiveBox is not focused — the text waits"
sleep 1
[ ! -s "$other" ] || fail "text arrived in the window the user switched to: \"$(cat "$other")\""
holds_exactly "$box" "$live" || fail "the box got more while it was not focused: \"$(cat "$box")\""

xdotool windowactivate --sync "$BOX_WINDOW" || fail "could not focus the box again"
wait_for 20 holds_exactly "$box" " $first $second $third" || fail "the waiting text did not follow: \"$(cat "$box")\""
still_recording || fail "the recording stopped early"
dictation_stop
wait_for 20 holds_exactly "$box" " $text" || fail "the box holds \"$(cat "$box")\""
[ ! -s "$other" ] || fail "text arrived in the other window: \"$(cat "$other")\""
wait_for 20 history_has_one || fail "history: $(history_texts)"
[ "$(history_texts)" = "$("$PY" -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$text")" ] || fail "history holds $(history_texts)"

# --- 2. A terminal of the terminal set: the parts go through the clipboard.
kill "$OTHER_PID"  # the new terminal has the same title
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^parlovo-e2e-terminal$' >/dev/null 2>&1" || fail "the first terminal stays"
term="$WORK/terminal.txt"
open_terminal "$term" -class kitty -xrm '*VT100.translations: #override Shift Ctrl <Key>V: insert-selection(CLIPBOARD)'
own_clipboard "the user's own clipboard"
dictation_start
touch "$GATE/1"
wait_for 20 holds_exactly "$term" " $first" || fail "the first sentence is not in the terminal before the stop: \"$(cat "$term")\""
touch "$GATE/2" "$GATE/3"
wait_for 20 holds_exactly "$term" " $first $second $third" || fail "the terminal has \"$(cat "$term")\""
still_recording || fail "the recording stopped early"
dictation_stop
wait_for 20 holds_exactly "$term" " $text" || fail "the terminal holds \"$(cat "$term")\""
wait_for 10 bash -c "! kill -0 $CLIPBOARD_PID 2>/dev/null" || fail "the clipboard was never used: not a paste"
wait_for 10 clipboard_is_users || fail "clipboard not restored: \"$(clipboard_text)\""

# --- 3. The focus moved away until the stop.
box2="$WORK/box2.txt"
"$TARGET" --out "$box2" --class LiveBoxTwo >/dev/null 2>&1 &
STARTED+=($!)
wait_for 20 test -e "$box2.ready" || fail "the second text box never got the focus"
dictation_start
touch "$GATE/1"
wait_for 20 holds_exactly "$box2" " $first" || fail "the second box holds \"$(cat "$box2" 2>/dev/null)\""
xdotool windowactivate --sync "$TERM_WINDOW" || fail "could not focus the terminal"
touch "$GATE/2" "$GATE/3"
wait_log 20 "Type as I speak: LiveBoxTwo is not focused — the text waits"
wait_count 20 "Final: ${#third} characters"
dictation_stop
wait_for 20 holds_exactly "$box2" " $text" || fail "the second box holds \"$(cat "$box2")\" after the stop"
holds_exactly "$term" " $text" || fail "the terminal the user was in got \"$(cat "$term")\""
echo "PASS"
