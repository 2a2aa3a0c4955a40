#!/usr/bin/env bash
# A whole dictation on a Wayland desktop, driven as a key binding would drive it:
# `parlovoctl dictation toggle` starts and stops it, the text of the scripted recognition
# server arrives in a terminal through the clipboard (the terminal paste chord), the
# user's clipboard comes back, and after the program quits it is still there, served by a
# background owner that leaves once another client copies.
#   sway: into foot, the chord by our virtual keyboard; then a short recording from the
#         bindings `parlovoctl hotkeys sway-config` prints, held on a keyboard; then a
#         dictation on an empty workspace (no window has the focus): not delivered, and
#         said so, never "Transcript pasted"; then "Type
#         as I speak" with the finals paced by the test: the first sentence is in foot
#         before the stop; with another foot focused nothing arrives there, and the text
#         follows once the first is focused again; afterwards foot holds exactly the text.
#   KWin: into an X11 terminal through XWayland (KWin lets no client type into Wayland
#         windows), the chord by XTest, the clipboard by data control bridged to X11.
#   GNOME (mutter): into an X11 terminal through XWayland; the clipboard is XWayland's too
#         (mutter offers no clipboard to a client without the focus).
# Usage (through scripts/test-env-wayland): dictation_test.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
COMPOSITOR_RUNTIME_DIR=$XDG_RUNTIME_DIR
source "$(dirname "$0")/../app/e2e_lib.sh" "$@"
# e2e_lib gave us a runtime folder of our own: name the compositor's socket by its path.
export WAYLAND_DISPLAY="$COMPOSITOR_RUNTIME_DIR/$WAYLAND_DISPLAY"
SERVER="$3"
text="Dictated on Wayland — ça marche, 你好."

focused_app_id() {
  swaymsg -t get_tree | "$PY" -c '
import json, sys
def walk(n):
    if n.get("focused") and n.get("app_id"):
        print(n["app_id"]); return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}
# The terminal the text goes to, focused; it hands every character to cat at once (no
# line editing, no echo).
out="$WORK/terminal.txt"
open_target() {
  if [ "$PARLOVO_TEST_ENV_WAYLAND" = sway ]; then
    : >"$out"
    foot --app-id=foot -- sh -c 'stty -icanon -echo; exec cat >"$0"' "$out" >"$WORK/foot.log" 2>&1 &
    desktop_track $!
    wait_for 15 target_focused || fail "foot has no focus (focused: '$(focused_app_id)')"
    sleep 0.5  # the shell sets the terminal mode before anything is typed
  else
    # The X11 class of a terminal Parlovo knows, and the paste chord it then sends.
    open_terminal "$out" -class kitty -xrm '*VT100.translations: #override Shift Ctrl <Key>V: insert-selection(CLIPBOARD)'
  fi
}
target_focused() {
  if [ "$PARLOVO_TEST_ENV_WAYLAND" = sway ]; then
    [ "$(focused_app_id)" = foot ]
  else
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$TERM_WINDOW" ]
  fi
}
# The user's clipboard: a Wayland one where the program uses data control, else XWayland's
# (e2e_lib's).
if [ "$PARLOVO_TEST_ENV_WAYLAND" = gnome ]; then
  clipboard_types() { xclip -selection clipboard -o -t TARGETS 2>/dev/null; }
else
  set_clipboard() { printf '%s' "$1" >"$WORK/user-clipboard" && wl-copy <"$WORK/user-clipboard"; }
  clipboard_text() { wl-paste -n 2>&1; }
  clipboard_types() { wl-paste --list-types 2>/dev/null; }
fi

first="Hello there from the first sentence."
second="Then a second one follows here."
third="And a third comes now."
fourth="The last one ends it."
GATE="$WORK/gate"
mkdir -p "$GATE"
# The fourth connection (the live dictation on sway) gets its finals while the user speaks.
signed_in_with_scripted_server "$SERVER" "$text" --paced "$first|$second|$third|$fourth" --paced-bytes 16000 \
  --paced-gate "$GATE" --paced-from 4
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Parlovo ready."

set_clipboard "the user’s own clipboard — ü" || fail "could not set the clipboard"
wait_for 10 clipboard_is_users || fail "could not set the clipboard"
open_target

dictate_by_command "$WORK/speech.wav" "$text"
printf ' %s' "$text" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "the terminal got \"$(cat "$out")\""
target_focused || fail "the overlay or a window of ours took the focus"
wait_for 10 clipboard_is_users || fail "clipboard not restored: \"$(clipboard_text)\""
! clipboard_types | grep -q 'com.parlovo.transcript' || fail "our transcript is still on the clipboard"

if [ "$PARLOVO_TEST_ENV_WAYLAND" = sway ]; then
  # The bindings reach our private runtime folder, which a real session's sway shares
  # with the program anyway.
  "$CTL" hotkeys sway-config >"$WORK/bindings" || fail "sway-config"
  bound=0
  while IFS= read -r line; do
    case "$line" in "#"* | "") continue ;; esac
    line=${line/exec parlovoctl /exec env XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $CTL }
    swaymsg -- "$line" >"$WORK/swaymsg.out" 2>&1 || fail "sway refused \"$line\": $(cat "$WORK/swaymsg.out")"
    bound=$((bound + 1))
  done <"$WORK/bindings"
  [ $bound -ge 2 ] || fail "sway-config gave $bound bindings: $(cat "$WORK/bindings")"
  wtype -P Alt_R -s 6000 -p Alt_R &
  desktop_track $!
  wait_log 10 "Recording started (short mode)"
  sleep 1  # the recording shows once the grace for a key combination has passed
  play_into_microphone "$WORK/speech.wav"
  wait_log 15 "Dictation command: release"
  wait_for 30 bash -c "[ \$(grep -c 'Transcript pasted' '$LOGFILE') -eq 2 ]" || fail "the held key's dictation was not pasted"
  printf ' %s %s' "$text" "$text" >"$WORK/expected"
  wait_for 20 cmp -s "$out" "$WORK/expected" || fail "foot got \"$(cat "$out")\" after the held key"
  wait_for 10 clipboard_is_users || fail "clipboard not restored after the held key: \"$(clipboard_text)\""

  # No window has the focus: the text reaches none, and the program says so.
  swaymsg workspace 9 >/dev/null || fail "could not switch to an empty workspace"
  no_window_focused() { [ -z "$(focused_app_id)" ]; }
  wait_for 10 no_window_focused || fail "a window still has the focus: $(focused_app_id)"
  long_recording toggle_by_command toggle_by_command "$WORK/speech.wav"
  wait_log 30 "Transcript not delivered: no window has the keyboard focus"
  [ "$(grep -c 'Transcript pasted' "$LOGFILE")" -eq 2 ] || fail "a dictation into no window was logged as pasted"
  swaymsg workspace 1 >/dev/null || fail "could not switch back"
  wait_for 15 target_focused || fail "foot has no focus again (focused: '$(focused_app_id)')"
  wait_for 10 clipboard_is_users || fail "the clipboard changed: \"$(clipboard_text)\""

  # Type as I speak, read by the running program at the next recording.
  "$CTL" defaults write delivery.liveInsertion -bool true || fail "defaults write"
  sox -n -r 48000 -c 2 "$WORK/silence.wav" trim 0 60 || fail "sox"
  before=" $text $text"
  holds() { printf '%s' "$2" >"$WORK/expected" && cmp -s "$1" "$WORK/expected"; }
  toggle_by_command
  wait_for 10 bash -c "[ \$(grep -c 'Recording started (long mode)' '$LOGFILE') -eq 3 ]" || fail "no live recording"
  wait_for 30 bash -c "[ \$(grep -c 'WebSocket connected' '$LOGFILE') -eq 4 ]" || fail "no connection"
  paplay -d "$PARLOVO_VMIC_SINK" "$WORK/silence.wav" &
  desktop_track $!
  touch "$GATE/1"
  wait_for 20 holds "$out" "$before $first" || fail "the first sentence is not in foot before the stop: \"$(cat "$out")\""
  touch "$GATE/2"
  live="$before $first $second"
  wait_for 20 holds "$out" "$live" || fail "foot holds \"$(cat "$out")\""
  other="$WORK/other.txt"
  : >"$other"
  foot --app-id=other -- sh -c 'stty -icanon -echo; exec cat >"$0"' "$other" >"$WORK/foot-other.log" 2>&1 &
  desktop_track $!
  wait_for 15 bash -c '[ "$(swaymsg -t get_tree | grep -c "\"app_id\": \"other\"")" -ge 1 ]' || fail "no other foot"
  sleep 0.5
  touch "$GATE/3"
  wait_log 20 "is not focused — the text waits"
  sleep 1
  [ ! -s "$other" ] || fail "text arrived in the foot the user switched to: \"$(cat "$other")\""
  holds "$out" "$live" || fail "foot got more while it was not focused: \"$(cat "$out")\""
  swaymsg '[app_id="foot"] focus' >/dev/null || fail "could not focus foot again"
  wait_for 20 holds "$out" "$before $first $second $third" || fail "the waiting text did not follow: \"$(cat "$out")\""
  toggle_by_command
  wait_for 30 bash -c "[ \$(grep -c 'Transcript pasted' '$LOGFILE') -eq 3 ]" || fail "the live dictation was not delivered"
  wait_for 20 holds "$out" "$before $first $second $third $fourth" || fail "foot holds \"$(cat "$out")\" after the live dictation"
  [ ! -s "$other" ] || fail "text arrived in the other foot: \"$(cat "$other")\""
  grep -F "Type as I speak" "$LOGFILE"
fi

kill -TERM "$PARLOVO_PID"
wait_exit 15 || fail "the program still runs after SIGTERM"
expect_clipboard_kept WAYLAND_DISPLAY
echo "PASS"
