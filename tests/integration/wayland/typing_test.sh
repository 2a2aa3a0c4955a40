#!/usr/bin/env bash
# Typing through the virtual keyboard into foot running `cat > file`: accents, CJK, emoji
# and 500 mixed characters (tabs and line feeds among them) must arrive byte for byte.
# With --overlay the layer-shell overlay is shown the whole time, on an output of scale 2
# (HiDPI): it must never take the keyboard focus, so every character still lands in foot,
# and it is drawn at the output's scale.
# Last, the terminal paste chord on the virtual keyboard pastes the clipboard we serve.
# Usage (through scripts/test-env-wayland): typing_test.sh WAYLAND_PROBE [--overlay]
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wayland_lib.sh"
PROBE_BIN=$1
OVERLAY=${2:-}

"$PROBE_BIN" globals || die "the compositor lacks a protocol we use"
[ -z "$OVERLAY" ] || swaymsg output HEADLESS-1 scale 2 >/dev/null || die "cannot scale the output"

type_case() {
  local name=$1 input=$2 app="parlovo-target-$1" out="$WORK/$1.out" line mode=type want=typed
  if [ "$name" = paste ]; then mode=paste want=pasted; fi
  coproc PROBE { exec "$PROBE_BIN" "$mode" "$input" $OVERLAY; }
  local probe_pid=$PROBE_PID
  read -r -t 30 line <&"${PROBE[0]}"; [ "$line" = ready ] || die "$name: probe did not start ($line)"
  start_cat_terminal "$app" "$out"
  local term_pid=${DESKTOP_PIDS[-1]}
  echo go >&"${PROBE[1]}"
  if [ -n "$OVERLAY" ] && [ "$mode" = type ]; then
    read -r -t 30 line <&"${PROBE[0]}"; [ "$line" = "overlay on screen at scale 2" ] || die "$name: overlay ($line)"
    [ "$(focused_app_id)" = "$app" ] || die "$name: the overlay took the focus ('$(focused_app_id)')"
  fi
  read -r -t 120 line <&"${PROBE[0]}"; [ "$line" = "$want" ] || die "$name: $mode failed ($line)"
  wait_file_size "$out" "$(stat -c %s "$input")" || true
  [ -z "$OVERLAY" ] || [ "$(focused_app_id)" = "$app" ] || die "$name: focus moved while the overlay was shown"
  eval "exec ${PROBE[1]}>&-"
  wait "$probe_pid" || die "$name: probe failed"
  expect_same_file "$input" "$out" "$name"
  kill "$term_pid"; wait "$term_pid" 2>/dev/null
  echo "ok: $name ${OVERLAY:+with overlay}"
}

type_case accents "$HERE/accents.txt"
type_case cjk "$HERE/cjk.txt"
type_case emoji "$HERE/emoji.txt"
type_case mixed "$HERE/mixed.txt"
[ -n "$OVERLAY" ] || type_case paste "$HERE/accents.txt"
echo "PASS"
