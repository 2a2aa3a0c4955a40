#!/usr/bin/env bash
# parlovoctl paste puts the text into the focused Qt field with Ctrl+V and gives back a
# clipboard of plain text, HTML and a PNG image byte-exact, also once parlovoctl has exited
# (a background owner serves it until another application copies); a terminal gets
# Ctrl+Shift+V. With a clipboard manager running, the manager keeps the clipboard instead.
set -uo pipefail
source "$(dirname "$0")/delivery_lib.sh"

status=0
clip="$WORK/clip"; mkdir -p "$clip"
printf 'user text ü — 你好' >"$clip/plain"
printf '<p><b>user</b> text ü</p>' >"$clip/html"
convert -size 7x5 xc:'#12ab34' -fill '#ff0000' -draw 'point 3,2' png:"$clip/png" || { echo "FAIL: convert"; exit 1; }

"$TARGET" --own-clipboard "$clip" &
desktop_track $!
for _ in $(seq 100); do xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png && break; sleep 0.1; done

check_clipboard() {
  local label="$1" t
  for t in text/plain text/html image/png; do
    xclip -selection clipboard -o -t "$t" >"$WORK/got" 2>/dev/null
    case $t in text/plain) f=plain ;; text/html) f=html ;; image/png) f=png ;; esac
    if ! cmp -s "$WORK/got" "$clip/$f"; then echo "FAIL: $label: $t not restored"; status=1; fi
  done
  if xclip -selection clipboard -o -t TARGETS | grep -q 'com.parlovo.transcript\|x-kde-passwordManagerHint'; then
    echo "FAIL: $label: our transcript is still on the clipboard"; status=1
  fi
}

# Ctrl+V into a Qt field.
out="$WORK/qt"; : >"$out"
printf 'pasted text ü 🎉' >"$WORK/qt.expected"
"$TARGET" --out "$out" --class QtTarget &
desktop_track $!
wait_ready "$out" QtTarget || exit 1
"$CTL" paste -v -- "pasted text ü 🎉" 2>"$WORK/log" || { echo "FAIL: parlovoctl paste"; status=1; }
grep -q 'Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)' "$WORK/log" || { echo "FAIL: route"; cat "$WORK/log"; status=1; }
grep -q 'Restored user clipboard (1 items)' "$WORK/log" || { echo "FAIL: no restore"; cat "$WORK/log"; status=1; }
wait_content "$out" "$WORK/qt.expected" "Qt field by paste" || status=1
check_clipboard "after paste"
owner_of() { sed -n 's/.*Clipboard handed to a background owner (process \([0-9]*\)).*/\1/p' "$1"; }
owner=$(owner_of "$WORK/log")
[ -n "$owner" ] && kill -0 "$owner" 2>/dev/null || { echo "FAIL: no background owner serves the clipboard"; cat "$WORK/log"; status=1; }

# A terminal (by its class) takes the text with Ctrl+Shift+V only.
out="$WORK/term"; : >"$out"
printf 'echo hi' >"$WORK/term.expected"
"$TARGET" --out "$out" --class kitty --terminal-paste &
desktop_track $!
wait_ready "$out" kitty || exit 1
"$CTL" type -v -- "echo hi" 2>"$WORK/log" || { echo "FAIL: parlovoctl type"; status=1; }
grep -q 'Paste route: clipboard (terminal:true forced:false), restore once read (at most 5.0s)' "$WORK/log" || { echo "FAIL: terminal route"; cat "$WORK/log"; status=1; }
wait_content "$out" "$WORK/term.expected" "terminal by Ctrl+Shift+V" || status=1
check_clipboard "after terminal paste"

# Each owner ends once another application has copied something.
for _ in $(seq 50); do kill -0 "$owner" 2>/dev/null || break; sleep 0.1; done
kill -0 "$owner" 2>/dev/null && { echo "FAIL: the first owner still runs after our next paste"; status=1; }
owner=$(owner_of "$WORK/log")
"$TARGET" --own-clipboard "$clip" &
desktop_track $!
for _ in $(seq 50); do kill -0 "$owner" 2>/dev/null || break; sleep 0.1; done
kill -0 "$owner" 2>/dev/null && { echo "FAIL: the background owner still runs after another copy"; status=1; }

# A clipboard manager saves the clipboard when parlovoctl exits; no owner of ours is left.
MANAGER="$3"
"$MANAGER" >"$WORK/manager.out" &
desktop_track $!
for _ in $(seq 50); do grep -q ready "$WORK/manager.out" && break; sleep 0.1; done
"$TARGET" --own-clipboard "$clip" &
desktop_track $!
for _ in $(seq 100); do xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png && break; sleep 0.1; done
out="$WORK/qt-managed"; : >"$out"
"$TARGET" --out "$out" --class QtTarget &
desktop_track $!
wait_ready "$out" QtTarget || exit 1
"$CTL" paste -v -- "pasted text ü 🎉" 2>"$WORK/log" || { echo "FAIL: parlovoctl paste (clipboard manager)"; status=1; }
grep -q 'Clipboard left to the clipboard manager' "$WORK/log" || { echo "FAIL: not left to the manager"; cat "$WORK/log"; status=1; }
wait_content "$out" "$WORK/qt.expected" "Qt field by paste, clipboard manager running" || status=1
check_clipboard "kept by the clipboard manager"

[ $status -eq 0 ] && echo "PASS"
exit $status
