#!/usr/bin/env bash
# One dictation from end to end with the development services: signed in, an xterm in
# front, a double tap of Ctrl starts a long recording, flite speaks into the virtual
# microphone, a tap of Ctrl stops it. The offline recogniser is imperfect, so the text is
# checked loosely; what must hold exactly: the terminal gets the history's entry with the
# leading space the program types, the user's clipboard is never touched (an xterm is
# typed into), the log has the session's lines and no token.
source "$(dirname "$0")/e2e_lib.sh" "$@"

start_devservices
login_demo
"$CTL" defaults write hasSeenOnboarding -bool true || fail "defaults write"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

own_clipboard "the user's own clipboard — ü"
out="$WORK/terminal.txt"
open_terminal "$out"

double_tap_control
wait_log 10 "Recording started (long mode)"
wait_log 30 "WebSocket connected"
play_into_microphone "$WORK/speech.wav"
wait_for 30 log_has "Final: " || echo "note: no final result before the stop"
tap_control
wait_log 10 "Recording stopped, transcribing..."
wait_log 30 "Transcript pasted: "

wait_for 20 history_has_one || fail "history: $(history_texts)"
entry=$(history_texts | "$PY" -c 'import json,sys; print(json.loads(sys.stdin.read()), end="")')
printf ' %s' "$entry" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got \"$(cat "$out")\", history holds \"$entry\""
grep -qiwE 'hello|world|this|test' "$out" || fail "none of the spoken words in \"$(cat "$out")\""

kill -0 "$CLIPBOARD_PID" 2>/dev/null || fail "the user's clipboard owner lost the selection"
clipboard_is_users || fail "clipboard changed to \"$(xclip -selection clipboard -o)\""
check_no_tokens "$(stored_token access_token)" "$(stored_token refresh_token)"
echo "PASS: delivered \"$(cat "$out")\""
