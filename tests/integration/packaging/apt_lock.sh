#!/usr/bin/env bash
# While another package tool holds the dpkg lock, the install script's apt-get waits for it
# (saying what it waits for) and goes on once it is free; past the time limit it gives up
# with a line that says so. Holds the real lock for a few seconds: root only.
set -uo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root (holds the system's dpkg lock)"; exit 77; }
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
WORK=$(mktemp -d)
HOLDER=""
trap '[ -n "$HOLDER" ] && kill "$HOLDER" 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# hold_lock SECONDS: a stand-in for the automatic upgrades, holding the dpkg frontend lock.
hold_lock() {
  /usr/bin/python3 -c '
import fcntl, sys, time
f = open("/var/lib/dpkg/lock-frontend", "a")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[1]))' "$1" >"$WORK/holder" &
  HOLDER=$!
  for _ in $(seq 50); do grep -q held "$WORK/holder" && return 0; sleep 0.1; done
  fail "could not take the lock"
}

# An install of what is installed already: it takes the lock but changes nothing.
run_apt() {
  PARLOVO_APT_LOCK_SECONDS="$1" bash -c 'SUDO=""; APT_LOG_NAME=install-deps; source "$0/scripts/lib/apt.sh"
    apt_get install --no-upgrade -y -q bash' "$ROOT" >"$WORK/out" 2>&1
}

hold_lock 3
run_apt 60
status=$?
kill -0 "$HOLDER" 2>/dev/null && fail "apt-get ran while the lock was held"
[ "$status" = 0 ] || { cat "$WORK/out"; fail "apt-get failed (status $status) after the lock was freed"; }
grep -q "^install-deps: waiting for the package lock /var/lib/dpkg/lock-frontend, held by .* (up to 60 s)$" "$WORK/out" \
  || { cat "$WORK/out"; fail "no line saying what it waits for"; }
wait "$HOLDER"

hold_lock 30
run_apt 2
status=$?
[ "$status" != 0 ] || fail "went on while the lock was still held"
grep -q "still held after 2 s" "$WORK/out" || { cat "$WORK/out"; fail "no line about the time limit"; }
! grep -q "Unable to acquire" "$WORK/out" || fail "apt-get was started regardless"
echo PASS
