#!/usr/bin/env bash
# Whole dictations on GNOME's Wayland session (mutter) into native Wayland windows, driven as
# a GNOME custom shortcut drives them (`parlovoctl dictation toggle`). The desktop's consent
# dialog cannot be answered headless: a stand-in for the remote-input portal answers it and
# forwards the key codes to mutter's own remote-desktop service, so they reach the real
# windows. The program never talks to that service itself.
#   (no mode)  GTK 3, GTK 4 and Qt Wayland windows, foot and a VTE terminal (GNOME's
#              terminals) get the exact text;
#              the user's clipboard comes back type for type; the consent is asked once for
#              all of them; a session the desktop closes is opened again.
#   x11        xterm (an X11 window) gets the exact text typed through XWayland, and no
#              consent is asked.
#   refuse     the user refuses: the overlay says so, nothing arrives, the clipboard is the
#              user's, and paste-again later asks again.
#   persist    a portal that remembers the consent: the second run of the program asks no
#              more, its restore token kept in the keyring.
#   unreached  a native window with no text field, then no window at all: nothing reads the
#              clipboard, the delivery is reported as not delivered, the clipboard is the
#              user's again, and paste-again later puts the text into a text field; a
#              window that reads only after the program gave up gets the transcript, not
#              the user's clipboard, which comes back afterwards.
#   chromium   Chromium on Wayland gets the exact text (GNOME's bridge offers our X11
#              clipboard's text types to it in reverse order, and Chromium takes the first
#              one it knows); skipped when chromium is not installed.
# Usage (through scripts/test-env-wayland gnome): gnome_native_test.sh PARLOVO PARLOVOCTL
#        SCRIPTED_RECOGNITION_SERVER TEXT_TARGET [x11|refuse|persist|unreached|chromium]
COMPOSITOR_RUNTIME_DIR=$XDG_RUNTIME_DIR
source "$(dirname "$0")/../app/e2e_lib.sh" "$@"
export WAYLAND_DISPLAY="$COMPOSITOR_RUNTIME_DIR/$WAYLAND_DISPLAY"
[ "$PARLOVO_TEST_ENV_WAYLAND" = gnome ] || { echo "GNOME only"; exit 77; }
for gtk in "Gtk 3.0" "Gtk 4.0" "Vte 2.91"; do
  "$PY" -c "import dbus, gi, sys; gi.require_version(*sys.argv[1].split())" "$gtk" 2>/dev/null \
    || { echo "skipped: python3-dbus or the introspection data of $gtk is missing"; exit 77; }
done
SERVER="$3"
TEXT_TARGET="$4"
MODE="${5:-}"
if [ "$MODE" = chromium ]; then
  command -v chromium >/dev/null || { echo "skipped: chromium is not installed"; exit 77; }
fi
WAYLAND_TESTS="$(cd "$(dirname "$0")" && pwd)"
text="Grüße — ça va, 你好 🎉 done."
printf ' %s' "$text" >"$WORK/expected"


# The portal on the program's bus; mutter's service on the compositor's.
PORTAL_ARGS=(--log "$WORK/portal.log" --mutter-bus "unix:path=$COMPOSITOR_RUNTIME_DIR/bus")
case "$MODE" in
  refuse) PORTAL_ARGS+=(--refuse) ;;
  persist) PORTAL_ARGS+=(--version 2) ;;
esac
"$PY" "$WAYLAND_TESTS/remote_desktop_portal.py" "${PORTAL_ARGS[@]}" >"$WORK/portal.out" 2>&1 &
PORTAL_PID=$!
desktop_track $PORTAL_PID
wait_for 10 grep -qx ready "$WORK/portal.log" || fail "the portal stand-in did not start: $(cat "$WORK/portal.out")"
consents() { grep -cx "consent asked" "$WORK/portal.log"; }

# The user's clipboard: three types, served from XWayland by a client that leaves once
# another one copies.
mkdir -p "$WORK/own"
# shellcheck disable=SC1112 # the curly apostrophes are part of the texts
printf 'the user’s own clipboard — ü' >"$WORK/own/plain"
# shellcheck disable=SC1112
printf '<b>the user’s own</b> clipboard' >"$WORK/own/html"
convert -size 3x2 xc:red "png:$WORK/own/png" || fail "convert"
set_users_clipboard() {
  QT_QPA_PLATFORM=xcb "$TEXT_TARGET" --own-clipboard "$WORK/own" >/dev/null 2>&1 &
  desktop_track $!
  cp "$WORK/own/plain" "$WORK/user-clipboard"
  wait_for 10 clipboard_is_users || fail "could not set the clipboard"
}
expect_users_clipboard() {
  wait_for 10 clipboard_is_users || fail "clipboard not restored: \"$(clipboard_text)\" ($1)"
  local t
  for t in text/plain text/html image/png; do
    xclip -selection clipboard -o -t "$t" >"$WORK/now" 2>/dev/null || fail "type $t is gone ($1)"
    cmp -s "$WORK/now" "$WORK/own/${t#*/}" || fail "type $t came back changed ($1)"
  done
  ! xclip -selection clipboard -o -t TARGETS | grep -q 'com.parlovo.transcript' || fail "our transcript is still on the clipboard ($1)"
}

# open_target KIND OUT: a focused window of KIND that writes what it receives to OUT.
TARGET_PID=""
open_target() {
  local kind="$1" out="$2"
  rm -f "$out" "$out.ready"
  case "$kind" in
    gtk3 | gtk4 | vte | button) "$PY" "$WAYLAND_TESTS/gtk_text_target.py" "$kind" "$out" >"$WORK/$kind.log" 2>&1 & ;;
    qt) QT_QPA_PLATFORM=wayland "$TEXT_TARGET" --out "$out" >"$WORK/qt.log" 2>&1 & ;;
    # Reads the clipboard 3.5 s after Ctrl+V: later than the program waits for a read.
    slow) QT_QPA_PLATFORM=wayland "$TEXT_TARGET" --out "$out" --paste-delay 3500 >"$WORK/slow.log" 2>&1 & ;;
    chromium) "$PY" "$WAYLAND_TESTS/chromium_text_target.py" "$out" >"$WORK/chromium.log" 2>&1 & ;;
    foot) : >"$out"; touch "$out.ready"
      foot -- sh -c 'stty -icanon -echo; exec cat >"$0"' "$out" >"$WORK/foot.log" 2>&1 & ;;
  esac
  TARGET_PID=$!
  desktop_track $TARGET_PID
  wait_for 20 test -e "$out.ready" || fail "$kind has no focus: $(tail -5 "$WORK/$kind.log" 2>/dev/null)"
  sleep 1  # foot's shell sets the terminal mode; the others draw their first frame
}
close_target() { kill "$TARGET_PID" 2>/dev/null; wait "$TARGET_PID" 2>/dev/null; }
dictations=0
dictate() {
  dictations=$((dictations + 1))
  long_recording toggle_by_command toggle_by_command "$WORK/speech.wav"
  wait_for 30 bash -c "[ \$(grep -c 'Transcript pasted' '$LOGFILE') -ge $dictations ]" || fail "dictation $dictations was not delivered"
}
# dictate_into KIND: one dictation into a new window of KIND; its text must be exact.
dictate_into() {
  local out="$WORK/$1.txt"
  open_target "$1" "$out"
  dictate
  wait_for 20 cmp -s "$out" "$WORK/expected" || fail "$1 got \"$(cat "$out" 2>/dev/null)\""
  expect_users_clipboard "$1"
  close_target
}

signed_in_with_scripted_server "$SERVER" "$text"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Parlovo ready."
log_has "into native ones the paste chord by the remote-input portal" || fail "the launch line names no GNOME back-end"
[ "$(consents)" = 0 ] || fail "the consent was asked at start-up"
set_users_clipboard

case "$MODE" in
  "")
    for kind in gtk3 gtk4 qt foot vte; do dictate_into "$kind"; done
    [ "$(consents)" = 1 ] || fail "consent asked $(consents) times for one run"
    # The desktop ends the session (the user revoked it from the shell's indicator): the
    # next delivery into a native window opens a new one.
    kill -USR1 "$PORTAL_PID"
    wait_for 10 grep -qx "session closed" "$WORK/portal.log" || fail "the stand-in did not close the session"
    dictate_into gtk3
    [ "$(consents)" = 2 ] || fail "no new session after the desktop closed it (consents: $(consents))"
    ;;
  x11)
    # X11 windows are typed into through XWayland, as ever, and ask for no consent.
    open_terminal "$WORK/xterm.txt"
    dictate
    wait_for 20 cmp -s "$WORK/xterm.txt" "$WORK/expected" || fail "xterm got \"$(cat "$WORK/xterm.txt")\""
    expect_users_clipboard xterm
    [ "$(consents)" = 0 ] || fail "consent asked for an X11 window"
    ;;
  refuse)
    out="$WORK/gtk3.txt"
    open_target gtk3 "$out"
    long_recording toggle_by_command toggle_by_command "$WORK/speech.wav"
    wait_log 30 "Transcript not delivered: paste keystroke failed: remote input was not allowed"
    ! log_has "Transcript pasted" || fail "a refused paste was logged as pasted"
    sleep 1
    [ ! -s "$out" ] || fail "the window got \"$(cat "$out")\" though the user refused"
    expect_users_clipboard "refused"
    ! grep -q "keycode" "$WORK/portal.log" || fail "keys were sent without consent"
    [ "$(consents)" = 1 ] || fail "consent asked $(consents) times"
    # Paste-again is the user asking again.
    "$CTL" dictation paste-again >"$WORK/ctl.out" 2>&1 || fail "paste-again: $(cat "$WORK/ctl.out")"
    wait_for 10 bash -c "[ \$(grep -cx 'consent asked' '$WORK/portal.log') = 2 ]" || fail "paste-again did not ask again"
    ;;
  unreached)
    unreached="Transcript not delivered: no window read the clipboard after Shift+Insert and Ctrl+V"
    open_target button "$WORK/button.txt"
    long_recording toggle_by_command toggle_by_command "$WORK/speech.wav"
    wait_log 30 "$unreached"
    expect_users_clipboard "no text field"
    close_target
    long_recording toggle_by_command toggle_by_command "$WORK/speech.wav"
    wait_for 30 bash -c "[ \$(grep -cF '$unreached' '$LOGFILE') -ge 2 ]" || fail "a dictation with no window was not reported"
    expect_users_clipboard "no window"
    ! log_has "Transcript pasted" || fail "a paste that reached no window was logged as pasted"
    open_target slow "$WORK/slow.txt"
    long_recording toggle_by_command toggle_by_command "$WORK/speech.wav"
    wait_for 30 bash -c "[ \$(grep -cF '$unreached' '$LOGFILE') -ge 3 ]" || fail "the slow window's paste was not reported"
    wait_for 20 cmp -s "$WORK/slow.txt" "$WORK/expected" || fail "the slow window got \"$(cat "$WORK/slow.txt" 2>/dev/null)\""
    expect_users_clipboard "a slow window"
    close_target
    # The transcript stayed for paste-again, into the field the user opens now.
    open_target gtk3 "$WORK/gtk3.txt"
    "$CTL" dictation paste-again >"$WORK/ctl.out" 2>&1 || fail "paste-again: $(cat "$WORK/ctl.out")"
    wait_for 20 cmp -s "$WORK/gtk3.txt" "$WORK/expected" || fail "paste-again gave \"$(cat "$WORK/gtk3.txt" 2>/dev/null)\""
    expect_users_clipboard "paste-again"
    ;;
  chromium)
    dictate_into chromium
    [ "$(consents)" = 1 ] || fail "consent asked $(consents) times"
    ;;
  persist)
    dictate_into gtk3
    [ "$(consents)" = 1 ] || fail "consent asked $(consents) times"
    secret-tool lookup service com.parlovo.remote-desktop account restore-token >/dev/null \
      || fail "no restore token in the keyring"
    kill -TERM "$PARLOVO_PID"
    wait_exit 15 || fail "the program still runs after SIGTERM"
    set_users_clipboard
    dictations=0
    : >"$LOGFILE"
    start_parlovo
    wait_log 30 "Parlovo ready."
    dictate_into gtk3
    [ "$(consents)" = 1 ] || fail "the second run asked for consent again"
    grep -qx "consent restored" "$WORK/portal.log" || fail "the second run did not restore the consent"
    ;;
esac

kill -TERM "$PARLOVO_PID"
wait_exit 15 || fail "the program still runs after SIGTERM"
echo "PASS"
