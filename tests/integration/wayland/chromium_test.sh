#!/usr/bin/env bash
# Chromium on Wayland cuts characters beyond U+FFFF typed on a virtual keyboard to 16 bits
# (U+1F389 arrives as U+F389). parlovoctl type into its window must still deliver them
# exactly: such a text goes by our clipboard and Ctrl+V, a text without them is typed. The
# page mirrors its text field into the window title, which sway reports. Skipped when
# chromium is not installed.
# Usage (through scripts/test-env-wayland sway): chromium_test.sh PARLOVOCTL
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wayland_lib.sh"
CTL=$1
command -v chromium >/dev/null || { echo "skipped: chromium is not installed"; exit 77; }

title() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("app_id") == "chromium":
        print(n.get("name") or ""); return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}
# wait_title TEXT: the field holds exactly TEXT (up to 20 s).
wait_title() {
  local i
  for i in $(seq 200); do
    [ "$(title)" = "T:$1 - Chromium" ] && return 0
    sleep 0.1
  done
  die "chromium field holds '$(title)', expected 'T:$1 - Chromium'"
}

page='data:text/html;charset=utf-8,<title>T:</title><textarea autofocus oninput="document.title=%27T:%27%2Bthis.value"></textarea>'
chromium --ozone-platform=wayland --no-first-run --no-default-browser-check --disable-gpu \
  --user-data-dir="$WORK/profile" "$page" >"$WORK/chromium.log" 2>&1 &
desktop_track $!
wait_focused chromium
wait_title ""
sleep 1  # the field takes the focus once the page has loaded

plain="Grüße — ça va, 你好"
"$CTL" type -v -- "$plain" 2>"$WORK/plain.log" || { cat "$WORK/plain.log"; die "parlovoctl type failed"; }
grep -qF "Paste route: typed injection" "$WORK/plain.log" || { cat "$WORK/plain.log"; die "a text within U+FFFF was not typed"; }
wait_title "$plain"
echo "ok: typed"

astral=" 🎉 done. 𝄞"
"$CTL" type -v -- "$astral" 2>"$WORK/astral.log" || { cat "$WORK/astral.log"; die "parlovoctl type failed"; }
grep -qF "Paste route: clipboard (terminal:false forced:false)" "$WORK/astral.log" \
  || { cat "$WORK/astral.log"; die "the emoji text did not go by the clipboard"; }
wait_title "$plain$astral"
echo "ok: pasted"
echo "PASS"
