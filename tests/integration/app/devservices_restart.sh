#!/usr/bin/env bash
# A developer runs `scripts/run` (no deployment settings: it starts the development services
# and the program), signs in, quits, and runs it again: the same demo credentials are
# printed, the services come back on the same addresses, and the program starts signed in
# with the stored session; its update check finds the local feed, not the compiled-in one.
source "$(dirname "$0")/e2e_lib.sh" "$@"
unset PARLOVO_DEMO_PASSWORD PARLOVO_SETTINGS  # what a developer's shell has: neither
BUILD="${PARLOVO_BUILD_DIR:?the build folder}"
STATE="$XDG_STATE_HOME/parlovo/devservices"

# run_once N: scripts/run in the background, its output in $WORK/run-N.out; waits for the
# program's launch line.
RUN_PID=""
run_once() {
  : >"$LOGFILE" 2>/dev/null || true
  (cd "$SOURCE_DIR" && PARLOVO_BUILD_DIR="$BUILD" exec scripts/run) >"$WORK/run-$1.out" 2>&1 &
  RUN_PID=$!
  desktop_track "$RUN_PID"
  wait_for 300 grep -q "^  password " "$WORK/run-$1.out" || { cat "$WORK/run-$1.out"; fail "run $1: no credentials printed"; }
  wait_log 60 "App launching"
}

# quit_run N: the program quits; the launcher stops the services and ends.
quit_run() {
  "$BUILD/src/main/parlovo" --quit >/dev/null 2>&1 || fail "run $1: parlovo --quit"
  wait_for 30 bash -c "! kill -0 $RUN_PID 2>/dev/null" || fail "run $1: scripts/run still runs after the program quit"
}

credentials() { grep -E "^  (auth server|relay|demo user|password) " "$WORK/run-$1.out"; }

run_once 1
log_has "isLoggedIn: false" || fail "run 1: the program did not start signed out"
PASSWORD=$(sed -n 's/^  password *//p' "$WORK/run-1.out")
printf '%s\n' "$PASSWORD" | PARLOVO_SETTINGS="$STATE/settings.json" "$CTL" login --email "$DEMO_EMAIL" >"$WORK/login.out" 2>&1 \
  || { cat "$WORK/login.out"; fail "signing in with the printed credentials"; }
quit_run 1

run_once 2
[ "$(credentials 2)" = "$(credentials 1)" ] || fail "run 2 printed other credentials or addresses: $(credentials 2)"
wait_log 30 "App launching — isLoggedIn: true"
! log_has "another auth service" || fail "run 2 refused the stored session: $(grep -F "another auth service" "$LOGFILE")"
FEED=$("$PY" -c 'import json,sys; print(json.load(open(sys.argv[1])).get("updateFeedURL", ""))' "$STATE/settings.json")
[[ "$FEED" == http://127.0.0.1:*/updates/linux.json ]] || fail "the update check is not pointed at a local feed: $FEED"
[ "$(curl -s "$FEED")" = "{\"version\": \"$(sed -n 's/^project(parlovo VERSION \([0-9.]*\).*/\1/p' "$SOURCE_DIR/CMakeLists.txt")\"}" ] \
  || fail "the local feed does not name this tree's version"
# "Check for Updates..." in the tray menu (fourth item from the bottom) asks the local feed,
# which names this very version: no failure.
wait_for 10 has_tray_icon || fail "no tray icon in the tray host"
eval "$(xdotool getwindowgeometry --shell "$(printf '%d\n' "$(tray_icon_window)")")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 1
xdotool key Up Up Up Up Return
wait_for 20 grep -q "update feed: answered version" "$WORK/run-2.out" || fail "the update check did not reach the local feed"
sleep 1
! log_has "Update cycle failed" || fail "the update check failed: $(grep -F "Update cycle failed" "$LOGFILE")"
quit_run 2
echo PASS
