# Shared helpers of the delivery integration scripts (sourced).
CTL="$1"
TARGET="$2"
[ -n "${PARLOVO_TEST_ENV:-}" ] || { echo "skipped: needs scripts/test-env"; exit 77; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/delivery-test.XXXXXX")
STARTED=()
export LC_ALL=C.UTF-8

cleanup() {
  local p
  for p in "${STARTED[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# wait_focus CLASS: until the active window's WM_CLASS class is CLASS. Every spare key code
# the typing binds sends the window manager a keyboard-mapping notification, and it reloads
# its key bindings for each; on a busy machine it works through that backlog for tens of
# seconds before it manages the next window, hence the long wait.
wait_focus() {
  local id deadline=$((SECONDS + 90))
  while [ $SECONDS -lt $deadline ]; do
    id=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{print $NF}')
    if [ -n "$id" ] && [ "$id" != "0x0" ] && xprop -id "$id" WM_CLASS 2>/dev/null | grep -q "\"$1\"\$"; then
      sleep 0.3  # the client maps its input context after the focus change
      return 0
    fi
    sleep 0.1
  done
  echo "FAIL: no window of class $1 got the focus" >&2
  return 1
}

# wait_ready OUT CLASS: the Qt target with --out OUT has the focus in its field.
wait_ready() {
  wait_focus "$2" || return 1
  for _ in $(seq 300); do
    [ -e "$1.ready" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the $2 field never got the keyboard focus" >&2
  return 1
}

# wait_content FILE EXPECTED-FILE LABEL: until FILE holds exactly the expected bytes.
wait_content() {
  for _ in $(seq 600); do
    cmp -s "$1" "$2" && return 0
    sleep 0.1
  done
  echo "FAIL: $3: the target received something else" >&2
  echo "  expected $(wc -c <"$2") bytes, got $(wc -c <"$1" 2>/dev/null || echo 0)" >&2
  cmp "$1" "$2" >&2
  return 1
}

stop_started() {
  local p
  for p in "${STARTED[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  STARTED=()
}
