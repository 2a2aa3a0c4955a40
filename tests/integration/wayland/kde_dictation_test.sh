#!/usr/bin/env bash
# Whole dictations on a headless KWin into native Wayland windows, started and stopped by
# the chords Parlovo registers with KWin's shortcut service, pressed through fake input:
#   1. Ctrl+Alt+D toggles a long recording; its text (accents, CJK, an emoji: not on the US
#      layout) reaches a Qt window through the clipboard, and the user's clipboard comes
#      back type for type;
#   2. a plain ASCII text reaches a GTK window by typing, the clipboard untouched, with Caps
#      Lock on;
#   3. a window with Konsole's app_id gets the terminal paste chord (Ctrl+Shift+V: the window
#      pastes on nothing else);
#   4. Ctrl+Space held records for as long as it is held (KWin repeats the press meanwhile);
#   5. an X11 window (through XWayland) still gets any text typed by XTest, the clipboard
#      untouched.
#   6. (PART "chromium") the first text into Chromium on Wayland.
#   7. with the last window minimised (no window has the focus), a dictation is not delivered,
#      and said so, never "Transcript pasted".
# With PART "x11" or "chromium" only that one, else the first four and the seventh.
# Usage (through scripts/test-env-wayland kwin):
#   kde_dictation_test.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER TEXT_TARGET KWIN_KEYS [PART]
[ "${PARLOVO_TEST_ENV_WAYLAND:-}" = kwin ] || { echo "SKIP: needs scripts/test-env-wayland kwin"; exit 77; }
TESTS="$(cd "$(dirname "$0")" && pwd)"
source "$TESTS/kde_lib.sh" "$5"
grant_kde_interfaces "$1" com.parlovo.Parlovo org_kde_kwin_fake_input,org_kde_plasma_window_management,org_kde_kwin_keystate
grant_kde_interfaces "$KWIN_KEYS" kwin_keys org_kde_kwin_fake_input
source "$TESTS/../app/e2e_lib.sh" "$1" "$2"
use_kwin_session
SERVER="$3"
TARGET="$4"
PART="${6:-native}"
unicode="Grüße — ça va, 你好 🎉 done."
ascii="Plain ASCII, typed: 1+2=3 (ok)."
terminal="echo dictated into a terminal"
held="Held for as long as it records."
x11="Typed into X11 — ça va, 你好."

wait_for 30 "$KWIN_KEYS" check || fail "KWin did not grant fake input to kwin_keys"

if [ "$PART" = chromium ]; then
  command -v chromium >/dev/null || { echo "SKIP: chromium is not installed"; exit 77; }
  signed_in_with_scripted_server "$SERVER" "$unicode"
elif [ "$PART" = x11 ]; then
  signed_in_with_scripted_server "$SERVER" "$x11"
else
  signed_in_with_scripted_server "$SERVER" "$unicode" --text "$ascii" --text "$terminal" --text "$held"
fi
# The gestures as chords: Ctrl+Alt+D toggles, Ctrl+Space is held.
"$CTL" defaults write hotkey.long.type -string combo &&
  "$CTL" defaults write hotkey.long.keyCodes -array-int 59 62 &&
  "$CTL" defaults write hotkey.long.modFlag -int $((0x40000 | 0x80000)) &&
  "$CTL" defaults write hotkey.long.comboKey -int 2 &&
  "$CTL" defaults write hotkey.long.display -string "Ctrl+Alt+D" &&
  "$CTL" defaults write hotkey.short.isModifier -bool false &&
  "$CTL" defaults write hotkey.short.keyCode -int 59 &&
  "$CTL" defaults write hotkey.short.modFlag -int 0 &&
  "$CTL" defaults write hotkey.short.key1 -int 59 &&
  "$CTL" defaults write hotkey.short.key2 -int 49 &&
  "$CTL" defaults write hotkey.short.display -string "Hold L.Ctrl+Space" || fail "defaults write"
speech_wav "hello world this is a test" "$WORK/speech.wav"

# KWin may take a moment to notice the program's entry: until then it refuses fake input.
granted() { log_has "typing by KWin fake input"; }
start_parlovo
wait_log 30 "Parlovo ready."
if ! granted; then
  kill -TERM "$PARLOVO_PID"; wait_exit 15 || fail "the program still runs after SIGTERM"
  sleep 2
  : >"$LOGFILE"
  start_parlovo
  wait_log 30 "Parlovo ready."
fi
granted || fail "KWin did not grant fake input: $(grep -F 'Session: Wayland' "$LOGFILE")"
log_has "gestures by KDE global shortcuts" || fail "no KDE global shortcuts in the launch line"
log_has "Global event monitor active" || fail "the gestures were not registered"
# Registered under Parlovo's component: Ctrl+Alt+D as Qt's key code (Ctrl | Alt | D).
shortcut_of() {
  dbus-send --session --print-reply --dest=org.kde.kglobalaccel /kglobalaccel org.kde.KGlobalAccel.shortcut \
    "array:string:parlovo,$1,Parlovo,$2" 2>&1 | awk '/int32/ {print $2}'
}
[ "$(shortcut_of toggle-dictation "Start or stop a dictation")" = $((0x04000000 | 0x08000000 | 0x44)) ] ||
  fail "KDE's shortcut service has no Ctrl+Alt+D for Parlovo: $(shortcut_of toggle-dictation "Start or stop a dictation")"
[ "$(shortcut_of hold-to-dictate "Dictate while held")" = $((0x04000000 | 0x20)) ] || fail "no Ctrl+Space for Parlovo"

# The user's clipboard: several types, each with its own bytes.
# shellcheck disable=SC1112 # the curly apostrophe is part of the text
printf 'the user’s own clipboard — ü' >"$WORK/user-clipboard"
wl-copy <"$WORK/user-clipboard" || fail "wl-copy"
# KWin may list a type twice in an offer; each type counts once.
read_clipboard() {
  mkdir -p "$1"
  wl-paste --list-types 2>/dev/null | awk '!seen[$0]++' >"$1/types"
  local i=0 t
  while IFS= read -r t; do wl-paste -n -t "$t" >"$1/$i" 2>/dev/null; i=$((i + 1)); done <"$1/types"
}
same_clipboard() { diff -r "$1" "$2" >/dev/null; }
read_clipboard "$WORK/clip.before"
grep -q . "$WORK/clip.before/types" || fail "the user's clipboard has no types"

# open_window NAME COMMAND...: a target window, focused, writing its text to $WORK/NAME.txt.
open_window() {
  local name="$1"
  shift
  [ -n "${WINDOW_PID:-}" ] && kill "$WINDOW_PID" 2>/dev/null
  rm -f "$WORK/$name.txt" "$WORK/$name.txt.ready"
  "$@" >"$WORK/$name.log" 2>&1 &
  WINDOW_PID=$!
  desktop_track $WINDOW_PID
  wait_for 30 test -f "$WORK/$name.txt.ready" || fail "the $name window has no focus: $(tail -3 "$WORK/$name.log")"
  sleep 0.5
}
toggle_chord() { press_chord 0.2 $KEY_CTRL $KEY_ALT $KEY_D; }
delivered() { [ -f "$WORK/$1.txt" ] && [ "$(cat "$WORK/$1.txt")" = "$2" ]; }
pasted_count() { grep -c "Transcript pasted" "$LOGFILE"; }

if [ "$PART" = native ]; then
# 1. Through the clipboard into a native Qt window; the clipboard comes back.
open_window qt env QT_QPA_PLATFORM=wayland "$TARGET" --out "$WORK/qt.txt" --app-id org.parlovo.QtTarget
long_recording toggle_chord toggle_chord "$WORK/speech.wav"
wait_pasted 30 "$unicode"
wait_for 15 delivered qt " $unicode" || fail "the Qt window got \"$(cat "$WORK/qt.txt" 2>/dev/null)\""
read_clipboard "$WORK/clip.after1"
wait_for 10 bash -c "$(declare -f read_clipboard); read_clipboard '$WORK/clip.after1'; diff -r '$WORK/clip.before' '$WORK/clip.after1' >/dev/null" ||
  fail "the user's clipboard did not come back: before $(tr "\n" " " <"$WORK/clip.before/types"), after $(tr "\n" " " <"$WORK/clip.after1/types")"

# 2. By typing into a native GTK window; the clipboard is never touched (a watcher of the
#    selection hears every change, and it hears one: the selection as it is when it starts).
open_window gtk env GDK_BACKEND=wayland "$TESTS/gtk_target.py" "$WORK/gtk.txt" org.parlovo.GtkTarget
wl-paste --watch sh -c 'cat >/dev/null; echo changed >>"$0"' "$WORK/selection-changes" &
desktop_track $!
wait_for 10 test -s "$WORK/selection-changes" || fail "wl-paste --watch does not work here"
press_chord 0.05 $KEY_CAPSLOCK  # with Caps Lock on: the case still comes out right
long_recording toggle_chord toggle_chord "$WORK/speech.wav"
wait_for 30 bash -c "[ \$(grep -c 'Transcript pasted' '$LOGFILE') -ge 2 ]" || fail "the second dictation was not delivered"
wait_for 15 delivered gtk " $ascii" || fail "the GTK window got \"$(cat "$WORK/gtk.txt" 2>/dev/null)\" (Caps Lock on)"
press_chord 0.05 $KEY_CAPSLOCK
sleep 1  # a restore would come 0.3 s after a paste
[ "$(wc -l <"$WORK/selection-changes")" = 1 ] || fail "the typed text went through the clipboard"
read_clipboard "$WORK/clip.after2"
same_clipboard "$WORK/clip.before" "$WORK/clip.after2" || fail "typing changed the clipboard"

# 3. A window with a terminal's app_id: the terminal paste chord.
open_window term env QT_QPA_PLATFORM=wayland "$TARGET" --out "$WORK/term.txt" --app-id org.kde.konsole --terminal-paste
long_recording toggle_chord toggle_chord "$WORK/speech.wav"
wait_for 30 bash -c "[ \$(grep -c 'Transcript pasted' '$LOGFILE') -ge 3 ]" || fail "the third dictation was not delivered"
wait_for 15 delivered term " $terminal" || fail "the terminal window got \"$(cat "$WORK/term.txt" 2>/dev/null)\""

# 4. Ctrl+Space held: a short recording for as long as the chord is held.
open_window held env QT_QPA_PLATFORM=wayland "$TARGET" --out "$WORK/held.txt" --app-id org.parlovo.QtTarget
"$KWIN_KEYS" hold 8 $KEY_CTRL $KEY_SPACE >>"$WORK/kwin_keys.out" 2>&1 &
HOLD_PID=$!
desktop_track $HOLD_PID
wait_log 10 "Recording started (short mode)"
wait_log 30 "WebSocket connected"
play_into_microphone "$WORK/speech.wav"
kill -0 "$HOLD_PID" 2>/dev/null || fail "the chord was released before the speech ended (a slow machine?)"
log_has "Recording stopped" && [ "$(grep -c 'Recording stopped' "$LOGFILE")" -ge 4 ] &&
  fail "the short recording stopped while the chord was still held"
wait "$HOLD_PID" || fail "kwin_keys hold failed"
wait_for 10 bash -c "[ \$(grep -c 'Recording stopped' '$LOGFILE') -ge 4 ]" || fail "releasing the chord did not stop the recording"
wait_for 30 bash -c "[ \$(grep -c 'Transcript pasted' '$LOGFILE') -ge 4 ]" || fail "the held dictation was not delivered"
wait_for 15 delivered held " $held" || fail "the window got \"$(cat "$WORK/held.txt" 2>/dev/null)\" after the hold"

# 4b. Ctrl+Alt+V held for two seconds (KWin repeats the press meanwhile), then tapped: the
#     last transcript twice, nothing of the chord. The tap's paste is asked for after every
#     repeat of the hold has been seen.
requested() { grep -c 'Ctrl+Alt+V: pasting stored transcript' "$LOGFILE"; }
press_chord 2 $KEY_CTRL $KEY_ALT $KEY_V
press_chord 0.05 $KEY_CTRL $KEY_ALT $KEY_V
wait_for 10 bash -c "[ \$(grep -c 'Ctrl+Alt+V: pasting stored transcript' '$LOGFILE') -ge 2 ]" || fail "no paste-again asked for"
wait_for 15 delivered held " $held $held $held" \
  || fail "the window got \"$(cat "$WORK/held.txt" 2>/dev/null)\" after the paste-again chord held, then tapped"
[ "$(requested)" = 2 ] || fail "two presses of Ctrl+Alt+V asked for $(requested) pastes"

# 7. The last window minimised (by a KWin script, as the title bar's button does): no
#    window has the focus, and nothing may count as delivered.
printf 'workspace.activeClient.minimized = true;\n' >"$WORK/minimise.js"
script=$(dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
  string:"$WORK/minimise.js" string:parlovo-minimise | awk '/int32/ {print $2}')
[ -n "$script" ] || fail "KWin did not load the script"
dbus-send --session --print-reply --dest=org.kde.KWin "/Scripting/Script$script" org.kde.kwin.Script.run >"$WORK/script.out" 2>&1 ||
  dbus-send --session --print-reply --dest=org.kde.KWin "/$script" org.kde.kwin.Script.run >"$WORK/script.out" 2>&1 ||
  fail "KWin did not run the script: $(cat "$WORK/script.out")"
sleep 1  # KWin tells its window list
pasted_before=$(pasted_count)
long_recording toggle_chord toggle_chord "$WORK/speech.wav"
wait_log 30 "Transcript not delivered: no window has the keyboard focus"
[ "$(pasted_count)" = "$pasted_before" ] || fail "a dictation into no window was logged as pasted"

fi

if [ "$PART" = chromium ]; then
# 6. Chromium on Wayland: the text with accents, CJK and an emoji through the clipboard.
"$PY" "$TESTS/page_target.py" "$WORK/chromium.txt" >"$WORK/page.out" 2>&1 &
desktop_track $!
wait_for 10 grep -q '^URL ' "$WORK/page.out" || fail "page target: $(cat "$WORK/page.out")"
page=$(awk '/^URL / {print $2}' "$WORK/page.out")
# The test user has no namespaces for Chromium's sandbox in a container.
open_window chromium chromium --ozone-platform=wayland --no-sandbox --no-first-run --no-default-browser-check \
  --disable-gpu --user-data-dir="$WORK/chromium-profile" --app="$page"
long_recording toggle_chord toggle_chord "$WORK/speech.wav"
wait_pasted 30 "$unicode"
wait_for 15 delivered chromium " $unicode" || fail "Chromium got \"$(cat "$WORK/chromium.txt" 2>/dev/null)\""
wait_for 10 bash -c "$(declare -f read_clipboard); read_clipboard '$WORK/clip.afterc'; diff -r '$WORK/clip.before' '$WORK/clip.afterc' >/dev/null" ||
  fail "the user's clipboard did not come back after Chromium"
fi

if [ "$PART" = x11 ]; then
# 5. An X11 window: XTest types what fake input could not, and the clipboard stays as it is.
open_window x11 env QT_QPA_PLATFORM=xcb "$TARGET" --out "$WORK/x11.txt" --class QtTarget
wl-paste --watch sh -c 'cat >/dev/null; echo changed >>"$0"' "$WORK/selection-changes" &
desktop_track $!
wait_for 10 test -s "$WORK/selection-changes" || fail "wl-paste --watch does not work here"
changes=$(wc -l <"$WORK/selection-changes")
long_recording toggle_chord toggle_chord "$WORK/speech.wav"
wait_pasted 30 "$x11"
wait_for 15 delivered x11 " $x11" || fail "the X11 window got \"$(cat "$WORK/x11.txt" 2>/dev/null)\""
sleep 1
[ "$(wc -l <"$WORK/selection-changes")" = "$changes" ] || fail "the X11 window's text went through the clipboard"
fi

kill -TERM "$PARLOVO_PID"
wait_exit 15 || fail "the program still runs after SIGTERM"
echo "PASS"
