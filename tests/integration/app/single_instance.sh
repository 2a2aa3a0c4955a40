#!/usr/bin/env bash
# Two starts at the same moment, several rounds: exactly one program survives each round
# and the other exits 0 at once (it handed its request over). `parlovo --quit` then ends the
# survivor with status 0, and the next round starts clean. Without XDG_RUNTIME_DIR the
# fallback folder is refused when another user's link stands in its place.
# Usage: single_instance.sh PARLOVO PARLOVOCTL
source "$(dirname "$0")/e2e_lib.sh" "$@"

alive() { local n=0 p; for p in "$@"; do case "$(ps -o stat= -p "$p" 2>/dev/null)" in ""|Z*) ;; *) n=$((n + 1)) ;; esac; done; echo $n; }

for round in 1 2 3 4 5; do
  "$PARLOVO" >"$WORK/a.out" 2>&1 &
  a=$!
  "$PARLOVO" >"$WORK/b.out" 2>&1 &
  b=$!
  desktop_track $a $b
  # The loser exits as soon as it has handed over; the winner keeps running.
  wait_for 20 bash -c "[ \"\$(ps -o stat= -p $a 2>/dev/null | grep -v Z)\" = '' ] || [ \"\$(ps -o stat= -p $b 2>/dev/null | grep -v Z)\" = '' ]" \
    || fail "round $round: both starts still run after 20 s"
  sleep 2  # a second winner would still be starting
  [ "$(alive $a $b)" = 1 ] || fail "round $round: $(alive $a $b) programs run"
  if [ "$(alive $a)" = 1 ]; then survivor=$a loser=$b; else survivor=$b loser=$a; fi
  wait "$loser"; status=$?
  [ "$status" = 0 ] || fail "round $round: the second start exited with $status"

  "$PARLOVO" --quit >"$WORK/quit.out" 2>&1 || fail "round $round: parlovo --quit failed: $(cat "$WORK/quit.out")"
  for _ in $(seq 150); do [ "$(alive $survivor)" = 0 ] && break; sleep 0.1; done
  [ "$(alive $survivor)" = 0 ] || fail "round $round: parlovo --quit did not end the program"
  wait "$survivor"; status=$?
  [ "$status" = 0 ] || fail "round $round: the program exited with $status after --quit"
done

# The fallback folder under /tmp: a symbolic link another user planted there is not
# followed, and does not cost the coordination: the program and a second start meet in the
# user's own cache folder instead, and one of them runs.
fallback="/tmp/parlovo-$(id -u)"
if [ ! -e "$fallback" ]; then
  mkdir -p "$WORK/elsewhere"
  ln -s "$WORK/elsewhere" "$fallback"
  (unset XDG_RUNTIME_DIR; exec "$PARLOVO" >"$WORK/fallback.out" 2>&1) &
  p=$!
  desktop_track $p
  wait_for 30 test -S "$XDG_CACHE_HOME/com.parlovo.app/run/parlovo/instance" ||
    { rm -f "$fallback"; fail "no instance socket in the cache folder: $(cat "$WORK/fallback.out")"; }
  (unset XDG_RUNTIME_DIR; timeout 20 "$PARLOVO" --preferences >"$WORK/fallback2.out" 2>&1); status=$?
  [ "$(alive $p)" = 1 ] || { rm -f "$fallback"; fail "the first start ended"; }
  kill -TERM $p; wait $p
  rm -f "$fallback"
  [ "$status" = 0 ] || fail "the second start ended with $status: $(cat "$WORK/fallback2.out")"
  ! grep -q "running without one-instance coordination" "$LOGFILE" || fail "ran without coordination"
  [ -z "$(ls -A "$WORK/elsewhere")" ] || fail "files were created through the link: $(ls -A "$WORK/elsewhere")"
fi
echo "PASS"
