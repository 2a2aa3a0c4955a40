# shellcheck shell=bash
# apt-get that waits for the package lock (sourced by scripts/install-deps).
#
# Another package tool — on a desktop usually the daily automatic upgrades, or a software
# centre — holds the dpkg and apt locks for minutes; apt-get would fail at once with
# "Unable to acquire the dpkg frontend lock". apt_get waits for them instead, up to
# $PARLOVO_APT_LOCK_SECONDS (default 900), saying once what it waits for.
# Needs $SUDO ("" or "sudo") and a NAME for its lines in $APT_LOG_NAME.

APT_LOCK_SECONDS="${PARLOVO_APT_LOCK_SECONDS:-900}"
APT_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# The first of the locks another process holds, or nothing. apt's locks are fcntl locks
# on these files: taking one for a moment (and leaving it at once) tells whether it is held.
apt_held_lock() {
  local lock
  [ -x /usr/bin/python3 ] || return 0  # not there yet on a bare system: apt's own wait remains
  for lock in "${APT_LOCKS[@]}"; do
    [ -e "$lock" ] || continue
    if ! $SUDO /usr/bin/python3 -c '
import fcntl, sys
with open(sys.argv[1], "a") as f:
    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)' "$lock" 2>/dev/null; then
      echo "$lock"
      return 0
    fi
  done
}

apt_holder() {
  local pids
  pids=$($SUDO fuser "$1" 2>/dev/null | tr -s ' ' | sed 's/^ //') || true
  [ -n "$pids" ] || return 0
  ps -o comm= -p "${pids// /,}" 2>/dev/null | sort -u | paste -sd, - || true
}

# apt_get ARGS...: $SUDO apt-get ARGS..., after the locks are free.
apt_get() {
  local deadline=$((SECONDS + APT_LOCK_SECONDS)) lock said="" holder
  while lock=$(apt_held_lock) && [ -n "$lock" ]; do
    if [ -z "$said" ]; then
      holder=$(apt_holder "$lock")
      echo "${APT_LOG_NAME:-apt}: waiting for the package lock $lock, held by ${holder:-another package tool} (up to ${APT_LOCK_SECONDS} s)" >&2
      said=1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "${APT_LOG_NAME:-apt}: the package lock $lock is still held after ${APT_LOCK_SECONDS} s — try again once the other package tool has finished" >&2
      return 1
    fi
    sleep 2
  done
  # apt's own wait covers a tool that takes the lock between our look and apt-get.
  local left=$((deadline - SECONDS))
  [ "$left" -gt 0 ] || left=1
  $SUDO apt-get -o DPkg::Lock::Timeout="$left" "$@"
}
