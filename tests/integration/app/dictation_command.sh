#!/usr/bin/env bash
# Dictation started and stopped by `parlovoctl dictation toggle` (what a compositor's key
# binding runs where keys cannot be watched): the scripted text arrives in the terminal, as
# with the gesture. With no program running the command fails with a clear message.
# Usage: dictation_command.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
text="Commands from a key binding — ça marche."

# Nothing runs yet.
"$CTL" dictation toggle >"$WORK/ctl.out" 2>&1 && fail "dictation toggle succeeded with no program running"
grep -qF "Parlovo is not running" "$WORK/ctl.out" || fail "unclear message: $(cat "$WORK/ctl.out")"
"$CTL" dictation sideways >"$WORK/ctl.out" 2>&1 && fail "an unknown command was accepted"

signed_in_with_scripted_server "$SERVER" "$text"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Parlovo ready."

out="$WORK/terminal.txt"
open_terminal "$out"

dictate_by_command "$WORK/speech.wav" "$text"
printf ' %s' "$text" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got \"$(cat "$out")\""

# A release with nothing held is refused, with the reason.
"$CTL" dictation release >"$WORK/ctl.out" 2>&1 && fail "release with nothing held was accepted"
grep -qF "nothing to release" "$WORK/ctl.out" || fail "unclear refusal: $(cat "$WORK/ctl.out")"
echo "PASS"
