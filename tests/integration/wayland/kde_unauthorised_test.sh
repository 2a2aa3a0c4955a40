#!/usr/bin/env bash
# KDE Plasma's KWin without Parlovo's desktop entry: KWin grants neither fake input nor its
# window list. The program says so once at launch (the log line, and the same text as an
# overlay notice) with what to do; typing falls back to XTest through XWayland, and a
# native Wayland window with the focus makes it fail visibly instead of going nowhere.
# Usage (through scripts/test-env-wayland kwin): kde_unauthorised_test.sh PARLOVO PARLOVOCTL TEXT_TARGET
[ "${PARLOVO_TEST_ENV_WAYLAND:-}" = kwin ] || { echo "SKIP: needs scripts/test-env-wayland kwin"; exit 77; }
TESTS="$(cd "$(dirname "$0")" && pwd)"
source "$TESTS/kde_lib.sh" /nonexistent
rm -f "$KWIN_APPS/com.parlovo.Parlovo.desktop"
source "$TESTS/../app/e2e_lib.sh" "$1" "$2"
use_kwin_session
TARGET="$3"
advice="KDE Plasma did not let Parlovo type or see the active window: its desktop file must be installed with Exec= the absolute path of parlovo and X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management,org_kde_kwin_keystate. Reinstall Parlovo (or run scripts/run once), then start it again. Until then dictated text reaches X11 windows only."

start_parlovo
sleep 2  # signed out: the sign-in window is up, the launch has said what it had to
log_has "$advice" || fail "no launch line saying why and what to do"
[ "$(grep -cF "KDE Plasma did not let Parlovo" "$LOGFILE")" = 1 ] || fail "the advice was logged more than once"
log_has "KWin fake input and plasma window management (not granted" || fail "the launch line does not name the refusal"
log_has "typing by XWayland" || fail "typing does not fall back to XWayland"
program_ended && fail "the program ended"
kill -TERM "$PARLOVO_PID"
wait_exit 15 || fail "the program still runs after SIGTERM"

# Into a native window nothing can reach: the delivery fails and says why.
QT_QPA_PLATFORM=wayland "$TARGET" --out "$WORK/native.txt" --app-id org.parlovo.QtTarget >"$WORK/target.log" 2>&1 &
desktop_track $!
wait_for 15 test -f "$WORK/native.txt.ready" || fail "the native window has no focus"
"$CTL" type -v -- "hello" >"$WORK/type.log" 2>&1
grep -qF "not delivered: the focused window is a native Wayland window, which only KDE's fake input reaches" "$WORK/type.log" ||
  fail "typing into the native window did not fail: $(cat "$WORK/type.log")"
sleep 1
[ ! -s "$WORK/native.txt" ] || fail "the native window got \"$(cat "$WORK/native.txt")\""
echo "PASS"
