#!/usr/bin/env bash
# A target that reads the clipboard 1.5 s after our Ctrl+V (a busy machine, a slow
# application) pastes the transcript, not the user's old clipboard, in 20 runs of 20; and
# after each the user's clipboard of plain text, HTML and a PNG is back byte for byte.
set -uo pipefail
source "$(dirname "$0")/delivery_lib.sh"

status=0
clip="$WORK/clip"; mkdir -p "$clip"
printf 'user text ü — 你好' >"$clip/plain"
printf '<p><b>user</b> text ü</p>' >"$clip/html"
convert -size 7x5 xc:'#12ab34' -fill '#ff0000' -draw 'point 3,2' png:"$clip/png" || { echo "FAIL: convert"; exit 1; }

own() {
  "$TARGET" --own-clipboard "$clip" &
  desktop_track $!
  for _ in $(seq 100); do xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png && break; sleep 0.1; done
}
check_clipboard() {
  local label="$1" t f
  for t in text/plain text/html image/png; do
    xclip -selection clipboard -o -t "$t" >"$WORK/got" 2>/dev/null
    case $t in text/plain) f=plain ;; text/html) f=html ;; image/png) f=png ;; esac
    if ! cmp -s "$WORK/got" "$clip/$f"; then echo "FAIL: $label: $t not restored"; status=1; fi
  done
}

own
out="$WORK/slow"; : >"$out"
"$TARGET" --out "$out" --class SlowTarget --paste-delay 1500 &
desktop_track $!
wait_ready "$out" SlowTarget || exit 1
: >"$WORK/expected"
for run in $(seq 20); do
  text="run $run ü 🎉 "
  printf '%s' "$text" >>"$WORK/expected"
  "$CTL" paste -v -- "$text" 2>"$WORK/log" || { echo "FAIL: run $run: parlovoctl paste"; cat "$WORK/log"; status=1; }
  grep -q 'Restored user clipboard (1 items)' "$WORK/log" || { echo "FAIL: run $run: no restore"; cat "$WORK/log"; status=1; }
  grep -q 'Clipboard read (' "$WORK/log" || { echo "FAIL: run $run: the target's read went unseen"; cat "$WORK/log"; status=1; }
  wait_content "$out" "$WORK/expected" "run $run" || { status=1; break; }
  check_clipboard "run $run"
  [ $status -eq 0 ] || break
done
grep 'Clipboard read (\|Restoring the clipboard' "$WORK/log" | sed 's/^/  /'

[ $status -eq 0 ] && echo "PASS"
exit $status
