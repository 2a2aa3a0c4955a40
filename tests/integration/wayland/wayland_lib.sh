# shellcheck shell=bash
# Helpers for the tests on a headless sway (run through scripts/test-env-wayland).
# Every process started here is ended by its PID when the test exits (scripts/lib/desktop.sh).
set -uo pipefail

[ -n "${PARLOVO_TEST_ENV_WAYLAND:-}" ] || { echo "run me through scripts/test-env-wayland" >&2; exit 77; }

# shellcheck source=../../../scripts/lib/desktop.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/desktop.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wayland-test.XXXXXX")
desktop_init "$WORK"

die() { fail "$@"; }

# focused_app_id: the app_id of the focused window (empty when none).
focused_app_id() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("focused") and n.get("app_id"):
        print(n["app_id"]); return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}

# wait_focused APP_ID: waits (up to 15 s) until a window of APP_ID has the focus.
is_focused() { [ "$(focused_app_id)" = "$1" ]; }
wait_focused() { wait_for 15 is_focused "$1" || die "no focused window of $1 (focused: '$(focused_app_id)')"; }

# start_cat_terminal APP_ID OUT: foot running `cat > OUT`, focused.
start_cat_terminal() {
  foot --app-id="$1" -- sh -c 'exec cat > "$0"' "$2" >>"$WORK/foot.log" 2>&1 &
  desktop_track $!
  wait_focused "$1"
}

# wait_file_size FILE BYTES: waits (up to 30 s) until FILE holds at least BYTES bytes.
has_size() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ]; }
wait_file_size() { wait_for 30 has_size "$1" "$2"; }

# expect_same_file EXPECTED ACTUAL WHAT: byte-exact comparison, showing the first difference.
expect_same_file() {
  if ! cmp -s "$1" "$2"; then
    echo "--- expected ($3)"; od -c "$1" | head -20
    echo "--- got"; od -c "$2" | head -20
    cmp "$1" "$2" | head -1
    die "$3 differs"
  fi
}

# read_clipboard DIR: the clipboard's types (DIR/types) and each type's bytes (DIR/N).
read_clipboard() {
  mkdir -p "$1"
  wl-paste --list-types >"$1/types" 2>/dev/null || : >"$1/types"
  local i=0 t
  while IFS= read -r t; do
    wl-paste -n -t "$t" >"$1/$i" || die "wl-paste -t $t failed"
    i=$((i + 1))
  done <"$1/types"
}

same_clipboard() {  # EXPECTED_DIR ACTUAL_DIR WHAT
  expect_same_file "$1/types" "$2/types" "$3: the list of types"
  local i=0 t
  while IFS= read -r t; do
    expect_same_file "$1/$i" "$2/$i" "$3: type $t"
    i=$((i + 1))
  done <"$1/types"
}
