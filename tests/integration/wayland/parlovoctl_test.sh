#!/usr/bin/env bash
# parlovoctl type and paste on a headless sway, through the back-ends the program chooses
# there. Every text arrives byte for byte in foot running `cat > file` by both routes: into
# foot, a terminal by its app_id (our clipboard and Ctrl+Shift+V), and into a window of
# another app_id (typed on the virtual keyboard). A paste leaves the clipboard wl-copy set
# exactly as it was, served after parlovoctl exits until another client takes it over.
# Usage (through scripts/test-env-wayland): parlovoctl_test.sh PARLOVOCTL
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wayland_lib.sh"
CTL=$1

# deliver_case NAME APP_ID ROUTE INPUT: `parlovoctl type` of INPUT into a window of APP_ID,
# delivered by the route whose log line starts with ROUTE.
deliver_case() {
  local name=$1 app=$2 route=$3 input=$4 out="$WORK/$1.out"
  start_cat_terminal "$app" "$out"
  local term_pid=${DESKTOP_PIDS[-1]}
  "$CTL" type -v --stdin <"$input" 2>"$WORK/$name.log" || { cat "$WORK/$name.log"; die "$name: parlovoctl type failed"; }
  grep -qF "Paste route: $route" "$WORK/$name.log" || { cat "$WORK/$name.log"; die "$name: not delivered by $route"; }
  wait_file_size "$out" "$(stat -c %s "$input")" || true
  expect_same_file "$input" "$out" "$name"
  kill "$term_pid"; wait "$term_pid" 2>/dev/null
  echo "ok: $name"
}

for text in accents cjk emoji mixed; do
  deliver_case "$text-terminal" foot "clipboard (terminal:true" "$HERE/$text.txt"
  deliver_case "$text-typed" "parlovo-target-$text" "typed injection" "$HERE/$text.txt"
done

# paste_case NAME: `parlovoctl paste` into foot; the text arrives, and the clipboard that
# was there before (as read into WORK/NAME.before) is there again once parlovoctl is gone.
# The text ends in a line feed: the terminal hands cat whole lines only.
paste_case() {
  local name=$1 out="$WORK/$1.out" text=$'pasted \xe2\x9c\x93 \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x8e\x89 end\n'
  read_clipboard "$WORK/$name.before"
  start_cat_terminal foot "$out"
  local term_pid=${DESKTOP_PIDS[-1]}
  "$CTL" paste -v "$text" 2>"$WORK/$name.log" || { cat "$WORK/$name.log"; die "$name: parlovoctl paste failed"; }
  printf '%s' "$text" >"$WORK/$name.expected"
  wait_file_size "$out" "$(stat -c %s "$WORK/$name.expected")" || true
  expect_same_file "$WORK/$name.expected" "$out" "$name: the pasted text"
  read_clipboard "$WORK/$name.after"
  same_clipboard "$WORK/$name.before" "$WORK/$name.after" "$name: the restored clipboard"
  kill "$term_pid"; wait "$term_pid" 2>/dev/null

  # The process serving the restored clipboard leaves once another client takes it over.
  local server
  server=$(sed -n 's/.*Clipboard handed to a background owner (process \([0-9]*\)).*/\1/p' "$WORK/$name.log")
  if [ -s "$WORK/$name.before/types" ]; then
    [ -n "$server" ] || { cat "$WORK/$name.log"; die "$name: nobody serves the restored clipboard"; }
    printf 'taken over' | wl-copy
    wait_for 10 bash -c "! kill -0 $server 2>/dev/null"
    ! kill -0 "$server" 2>/dev/null || die "$name: the clipboard server $server stayed after losing the clipboard"
  fi
  echo "ok: $name"
}

# Text: wl-copy offers it under several text types.
printf 'line one \xe2\x9c\x93\nzwei\tmit Tab \xf0\x9f\x8e\x89\n' | wl-copy
paste_case text
# Binary bytes (NULs, every byte value), larger than a pipe's buffer.
head -c 200000 /dev/urandom | wl-copy --type image/png
paste_case binary
# Nothing: it stays empty.
wl-copy --clear
paste_case empty
echo "PASS"
