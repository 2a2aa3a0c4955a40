#!/usr/bin/env bash
# parlovoctl history on the real keyring: add, list, pin, export, delete, clear; the key
# survives clear and the file is never readable by others.
set -euo pipefail
[ -n "${PARLOVO_TEST_ENV:-}" ] || exit 77
ctl="$PARLOVO_BUILD_DIR/tools/parlovoctl/parlovoctl"
file="$XDG_DATA_HOME/Parlovo/history.enc"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$ctl" history clear
first=$("$ctl" history add "first words")
second=$("$ctl" history add $'second\tline\nwith a break')
[ "$(stat -c %a "$file")" = 600 ] || fail "file mode $(stat -c %a "$file")"
key=$(secret-tool lookup service com.parlovo.app.encryption account history-key | base64)
[ -n "$key" ] || fail "no key in the keyring"

[ "$("$ctl" history pin "$first")" = pinned ] || fail "pin"
list=$("$ctl" history list)
expected=$(printf '%s\tjust now\tpinned\tfirst words\n%s\tjust now\t\tsecond line with a break' "$first" "$second")
[ "$list" = "$expected" ] || fail "list: $list"

python3 - "$first" "$second" <<PY || fail "export"
import json, subprocess, sys
out = subprocess.run(["$ctl", "history", "export"], check=True, capture_output=True, text=True).stdout
entries = json.loads(out)
assert [e["text"] for e in entries] == ["second\tline\nwith a break", "first words"], entries
assert [e["pinned"] for e in entries] == [False, True], entries
assert float(sys.argv[1]) == entries[1]["timestamp"], entries
PY

"$ctl" history delete "$second"
"$ctl" history delete "$second" 2>/dev/null && fail "deleting a missing entry succeeded"
"$ctl" history pin 12.5 2>/dev/null && fail "pinning a missing entry succeeded"
"$ctl" history pin yesterday 2>/dev/null && fail "a bad timestamp was accepted"
[ "$("$ctl" history list | wc -l)" = 1 ] || fail "delete"

"$ctl" history clear
[ ! -e "$file" ] || fail "file left after clear"
[ "$("$ctl" history export)" = "[]" ] || fail "export after clear"
[ "$(secret-tool lookup service com.parlovo.app.encryption account history-key | base64)" = "$key" ] || fail "key changed"

# A file that does not open (damaged, or sealed under another key) is kept aside, once,
# and the new entry is written and listed.
folder=$(dirname "$file")
rm -f "$folder"/history.enc.unreadable-*
head -c 300 /dev/urandom >"$file"
garbage=$(mktemp)
cp "$file" "$garbage"
"$ctl" history list >/dev/null
cmp -s "$file" "$garbage" || fail "listing changed the unreadable file"
added=$("$ctl" history add "after the damage")
aside=("$folder"/history.enc.unreadable-*)
[ "${#aside[@]}" = 1 ] && [ -f "${aside[0]}" ] || fail "unreadable file not kept aside: ${aside[*]}"
cmp -s "${aside[0]}" "$garbage" || fail "the bytes kept aside differ from the unreadable file"
[ "$(stat -c %a "${aside[0]}")" = 600 ] || fail "aside file mode $(stat -c %a "${aside[0]}")"
list=$("$ctl" history list)
[ "$list" = "$(printf '%s\tjust now\t\tafter the damage' "$added")" ] || fail "list after the damage: $list"
"$ctl" history add "one more" >/dev/null
set_aside=("$folder"/history.enc.unreadable-*)
[ ${#set_aside[@]} = 1 ] || fail "set aside more than once"

# A history file that exists but cannot be read is never written over.
"$ctl" history clear
rm -f "$garbage" "${aside[0]}"
mkdir "$file"
"$ctl" history add "must not be written" 2>/dev/null && fail "add succeeded over an unreadable file"
[ -d "$file" ] && [ -z "$(ls -A "$file")" ] || fail "the unreadable history file was touched"
rmdir "$file"
echo "parlovoctl history: ok"
