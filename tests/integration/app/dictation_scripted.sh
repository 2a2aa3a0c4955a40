#!/usr/bin/env bash
# One dictation from end to end against a scripted recognition server, so that the exact
# text is known: it must arrive in a terminal of the terminal set by the clipboard paste
# (Ctrl+Shift+V), and the user's clipboard must come back afterwards. The terminal is an
# xterm with the window class "kitty" and the Ctrl+Shift+V binding such terminals have.
# The server must have been asked with the stored session's token, been sent audio, and
# been told to finalize and close. After Quit from the tray, the user's clipboard is still
# there, served by a background owner until another application copies something.
# Usage: dictation_scripted.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
text="Hello world — this is a café test, 42 times."

signed_in_with_scripted_server "$SERVER" "$text"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Global event monitor active — hotkeys ready"

own_clipboard "the user's own clipboard — ü"
out="$WORK/terminal.txt"
open_terminal "$out" -class kitty -xrm '*VT100.translations: #override Shift Ctrl <Key>V: insert-selection(CLIPBOARD)'
[ "$(xprop -id "$TERM_WINDOW" WM_CLASS)" = 'WM_CLASS(STRING) = "xterm", "kitty"' ] || fail "terminal class: $(xprop -id "$TERM_WINDOW" WM_CLASS)"

long_recording double_tap_control tap_control "$WORK/speech.wav"
# By default the log gives the transcript's length, never its words.
wait_pasted 30 "$text"

printf ' %s' "$text" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got \"$(cat "$out")\""
wait_for 20 history_has_one || fail "history: $(history_texts)"
[ "$(history_texts)" = "$("$PY" -c 'import json,sys; print(json.dumps(sys.argv[1], ensure_ascii=False))' "$text")" ] \
  || fail "history holds $(history_texts)"

# The paste took the selection from the user's xclip; the restore gives the text back.
wait_for 10 bash -c "! kill -0 $CLIPBOARD_PID 2>/dev/null" || fail "the clipboard was never used: not a paste"
wait_for 10 clipboard_is_users || fail "clipboard not restored: \"$(xclip -selection clipboard -o)\""
! xclip -selection clipboard -o -t TARGETS | grep -q 'com.parlovo.transcript' || fail "our transcript is still on the clipboard"

access=$(stored_token access_token)
server_received_session() {
  "$PY" - "$WORK/server.json" "$access" <<'PY'
import json, sys
connections = json.load(open(sys.argv[1]))
assert len(connections) == 1, f"{len(connections)} connections"
c = connections[0]
assert c["path"] == "/ws", c["path"]
assert c["authorization"] == "Bearer " + sys.argv[2], "not the session's token"
assert c["audioBytes"] > 32000, f'{c["audioBytes"]} audio bytes'
types = [json.loads(t).get("type") for t in c["texts"]]
assert "Finalize" in types and types[-1] == "CloseStream", types
PY
}
wait_for 5 server_received_session 2>/dev/null || { server_received_session; fail "what the server received: $(cat "$WORK/server.json")"; }
check_no_tokens "$access" "$(stored_token refresh_token)"

tray=$(printf '%d\n' "$(tray_icon_window)")
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait_for 10 bash -c "[ \"\$(xdotool search --onlyvisible --pid $PARLOVO_PID | wc -l)\" -gt 1 ]" || fail "the tray menu did not open"
xdotool key Up Return
wait_log 10 "Quitting"
wait_exit 10 || fail "the program still runs after Quit"
expect_clipboard_kept DISPLAY
echo "PASS"
