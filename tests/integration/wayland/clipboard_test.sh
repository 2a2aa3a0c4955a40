#!/usr/bin/env bash
# The clipboard round of a paste through data-control: whatever another client put on the
# clipboard (wl-copy: text with its several types, binary bytes, nothing at all; a client
# of ours offering four types with different bytes) is snapshotted, our transcript is
# written and served, and the snapshot written back is served by us exactly: every type,
# in order, byte for byte, as wl-paste reads it.
# Usage (through scripts/test-env-wayland): clipboard_test.sh WAYLAND_PROBE
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/wayland_lib.sh"
PROBE_BIN=$1

# probe_round NAME MODE [EXPECTED_DIR]: runs the probe's clipboard round and checks the
# clipboard while we own our transcript and after the restore.
probe_round() {
  local name=$1 mode=$2 expected=${3:-} line
  coproc PROBE { exec "$PROBE_BIN" "$mode" 2>&1; }
  local probe_pid=$PROBE_PID
  : >"$WORK/$name.snapshot"
  while read -r -t 30 line <&"${PROBE[0]}"; do
    [ "$line" = wrote ] && break
    echo "$line" >>"$WORK/$name.snapshot"
  done
  [ "$line" = wrote ] || { cat "$WORK/$name.snapshot"; die "$name: the probe did not write ($line)"; }

  read_clipboard "$WORK/$name.ours"
  printf 'text/plain;charset=utf-8\ncom.parlovo.transcript\nx-kde-passwordManagerHint\n' >"$WORK/$name.ours.expected-types"
  expect_same_file "$WORK/$name.ours.expected-types" "$WORK/$name.ours/types" "$name: our transcript's types"
  printf ' dictated text \xe2\x9c\x93' >"$WORK/$name.ours.expected-text"
  expect_same_file "$WORK/$name.ours.expected-text" "$WORK/$name.ours/0" "$name: our transcript"

  echo next >&"${PROBE[1]}"
  read -r -t 30 line <&"${PROBE[0]}"; [ "$line" = restored ] || die "$name: the probe did not restore ($line)"
  read_clipboard "$WORK/$name.after"
  if [ -n "$expected" ]; then
    same_clipboard "$expected" "$WORK/$name.after" "$name"
  else
    # What the probe snapshotted (type<TAB>hex per line) is what must be served now.
    local i=0 type hex
    while IFS=$'\t' read -r type hex; do
      type=${type#  }
      [ "$type" = "$(sed -n "$((i + 1))p" "$WORK/$name.after/types")" ] || die "$name: type $i is not $type"
      [ "$hex" = "$(od -An -v -tx1 "$WORK/$name.after/$i" | tr -d ' \n')" ] || die "$name: the bytes of $type differ"
      i=$((i + 1))
    done < <(grep $'\t' "$WORK/$name.snapshot")
    [ "$i" -eq "$(wc -l <"$WORK/$name.after/types")" ] || die "$name: $i types snapshotted, $(wc -l <"$WORK/$name.after/types") served"
    [ "$i" -gt 0 ] || die "$name: nothing was snapshotted"
  fi
  echo "done" >&"${PROBE[1]}"
  eval "exec ${PROBE[1]}>&-"
  wait "$probe_pid" || die "$name: probe failed"
  echo "ok: $name"
}

# Text: wl-copy offers it under several text types.
printf 'line one \xe2\x9c\x93\nzwei\tmit Tab \xf0\x9f\x8e\x89\n' | wl-copy
read_clipboard "$WORK/text.before"
[ "$(wc -l <"$WORK/text.before/types")" -gt 1 ] || die "wl-copy offered a single text type"
probe_round text clipboard-cycle "$WORK/text.before"

# Binary bytes (NULs, every byte value), larger than a pipe's buffer.
head -c 200000 /dev/urandom >"$WORK/blob"
wl-copy --type image/png <"$WORK/blob"
read_clipboard "$WORK/binary.before"
expect_same_file "$WORK/blob" "$WORK/binary.before/0" "wl-copy's own binary"
probe_round binary clipboard-cycle "$WORK/binary.before"

# Nothing on the clipboard: after the round it is empty again.
wl-copy --clear
read_clipboard "$WORK/empty.before"
[ ! -s "$WORK/empty.before/types" ] || die "wl-copy --clear left types"
probe_round empty clipboard-cycle "$WORK/empty.before"

# Several types with different bytes, from another client of ours.
probe_round multi clipboard-multi
echo "PASS"
