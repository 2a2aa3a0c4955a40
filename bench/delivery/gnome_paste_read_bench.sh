#!/usr/bin/env bash
# How long after the paste chord each kind of native Wayland window on GNOME (mutter) reads
# the clipboard, and which chord it reads on: the figures behind the delivery's wait for a
# read before Ctrl+V and before "not delivered". The chords go through a stand-in for the
# remote-input portal that forwards them to mutter (tests/integration/wayland, as the
# integration tests do: the consent dialog cannot be answered headless). Nothing is asserted.
# Usage: scripts/test-env-wayland gnome bench/delivery/gnome_paste_read_bench.sh BUILD [RUNS]
# Prints one row per window kind and a line "JSON {kind: [{chord, readMs}...]}".
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD=$(cd "$1" && pwd)
RUNS=${2:-10}
WAYLAND_TESTS="$ROOT/tests/integration/wayland"
# shellcheck source=../../scripts/lib/desktop.sh
source "$ROOT/scripts/lib/desktop.sh"
[ "${PARLOVO_TEST_ENV_WAYLAND:-}" = gnome ] || { echo "needs scripts/test-env-wayland gnome"; exit 77; }
PY=/usr/bin/python3
WORK=$(mktemp -d "${TMPDIR:-/tmp}/parlovo-bench.XXXXXX")
desktop_init "$WORK"
PROBE="$BUILD/bench/delivery/gnome_paste_read"
TARGET="$BUILD/tests/integration/delivery/delivery_text_target"
[ -x "$PROBE" ] && [ -x "$TARGET" ] || fail "build gnome_paste_read and delivery_text_target first"
COMPOSITOR_BUS="unix:path=$XDG_RUNTIME_DIR/bus"
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
# The stand-in on a bus of its own (the desktop's may have a portal already).
desktop_start_bus "$WORK/bus" || fail "dbus-daemon did not start"
"$PY" "$WAYLAND_TESTS/remote_desktop_portal.py" --log "$WORK/portal.log" --mutter-bus "$COMPOSITOR_BUS" \
  >"$WORK/portal.out" 2>&1 &
desktop_track $!
wait_for 10 grep -qx ready "$WORK/portal.log" || fail "the portal stand-in did not start: $(cat "$WORK/portal.out")"

open_window() {
  local kind="$1" out="$WORK/$1.txt"
  rm -f "$out" "$out.ready"
  case "$kind" in
    gtk3 | gtk4 | vte) "$PY" "$WAYLAND_TESTS/gtk_text_target.py" "$kind" "$out" >"$WORK/$kind.log" 2>&1 & ;;
    qt) QT_QPA_PLATFORM=wayland "$TARGET" --out "$out" >"$WORK/qt.log" 2>&1 & ;;
    chromium) "$PY" "$WAYLAND_TESTS/chromium_text_target.py" "$out" >"$WORK/chromium.log" 2>&1 & ;;
    foot) : >"$out"; touch "$out.ready"
      foot -- sh -c 'stty -icanon -echo; exec cat >"$0"' "$out" >"$WORK/foot.log" 2>&1 & ;;
  esac
  WINDOW_PID=$!
  desktop_track $WINDOW_PID
  wait_for 30 test -e "$out.ready" || return 1
  sleep 1
}

kinds="gtk3 gtk4 qt foot vte"
command -v chromium >/dev/null && kinds="$kinds chromium"
# Times count from the start of the portal call; the call that opened the session (a consent
# asked and answered) is left out of the rows.
printf '%-10s %-14s %8s %8s %8s %7s %9s\n' window chord median min max "runs" "call med"
: >"$WORK/all.json"
# As the delivery presses them (Shift+Insert, then Ctrl+V when nothing read), and Ctrl+V
# alone for the windows that have a Ctrl+V paste (terminals paste on Ctrl+Shift+V).
for kind in $kinds; do
  open_window "$kind" || { echo "$kind: no focus, skipped"; continue; }
  QT_QPA_PLATFORM=xcb "$PROBE" "$RUNS" shift-insert ctrl-v >"$WORK/$kind.json" 2>"$WORK/$kind.err" ||
    echo "$kind: $(tail -1 "$WORK/$kind.err")"
  case "$kind" in
    foot | vte) ;;
    *) QT_QPA_PLATFORM=xcb "$PROBE" "$RUNS" ctrl-v | sed 's/"ctrl-v"/"ctrl-v alone"/' >>"$WORK/$kind.json" 2>>"$WORK/$kind.err" ;;
  esac
  kill "$WINDOW_PID" 2>/dev/null
  wait "$WINDOW_PID" 2>/dev/null
  "$PY" - "$kind" "$WORK/$kind.json" "$WORK/all.json" <<'PY'
import json, statistics, sys
kind, path, all_path = sys.argv[1:]
rows = [json.loads(l) for l in open(path) if l.startswith("{")]
by = {}
for r in rows:
    if not r["first"]:
        by.setdefault(r["chord"], []).append(r)
for chord, runs in by.items():
    read = [r["readMs"] for r in runs if r["readMs"] is not None]
    call = statistics.median(r["callMs"] for r in runs)
    if read:
        print(f"{kind:<10} {chord:<14} {statistics.median(read):8.1f} {min(read):8.1f} {max(read):8.1f} "
              f"{len(read):>3}/{len(runs):<3} {call:9.1f}")
    else:
        print(f"{kind:<10} {chord:<14} {'no read':>8} {'':8} {'':8} {0:>3}/{len(runs):<3} {call:9.1f}")
with open(all_path, "a") as f:
    f.write(json.dumps({kind: rows}) + "\n")
PY
done
"$PY" -c 'import json,sys; d={}; [d.update(json.loads(l)) for l in open(sys.argv[1])]; print("JSON " + json.dumps(d))' "$WORK/all.json"
