# shellcheck shell=bash
# Shared helpers of the delivery integration scripts (sourced).
# shellcheck disable=SC2034 # used by the sourcing test
CTL="$1" TARGET="$2"
[ -n "${PARLOVO_TEST_ENV:-}" ] || { echo "skipped: needs scripts/test-env"; exit 77; }
# shellcheck source=../../../scripts/lib/desktop.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/desktop.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/delivery-test.XXXXXX")
desktop_init "$WORK"
export LC_ALL=C.UTF-8

# wait_focus CLASS: until the active window's WM_CLASS class is CLASS. Every spare key code
# the typing binds sends the window manager a keyboard-mapping notification, and it reloads
# its key bindings for each; on a busy machine it works through that backlog for tens of
# seconds before it manages the next window, hence the long wait.
focused_class_is() {
  local id
  id=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{print $NF}')
  [ -n "$id" ] && [ "$id" != "0x0" ] && xprop -id "$id" WM_CLASS 2>/dev/null | grep -q "\"$1\"\$"
}
wait_focus() {
  wait_for 90 focused_class_is "$1" || { echo "FAIL: no window of class $1 got the focus" >&2; return 1; }
  sleep 0.3  # the client maps its input context after the focus change
}

# wait_ready OUT CLASS: the Qt target with --out OUT has the focus in its field.
wait_ready() {
  wait_focus "$2" || return 1
  wait_for 30 test -e "$1.ready" || { echo "FAIL: the $2 field never got the keyboard focus" >&2; return 1; }
}

# wait_content FILE EXPECTED-FILE LABEL: until FILE holds exactly the expected bytes.
wait_content() {
  wait_for 60 cmp -s "$1" "$2" && return 0
  echo "FAIL: $3: the target received something else" >&2
  echo "  expected $(wc -c <"$2") bytes, got $(wc -c <"$1" 2>/dev/null || echo 0)" >&2
  cmp "$1" "$2" >&2
  return 1
}

stop_started() { desktop_stop_all; }
