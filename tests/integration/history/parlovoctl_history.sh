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
echo "parlovoctl history: ok"
