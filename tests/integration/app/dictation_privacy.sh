#!/usr/bin/env bash
# What the program writes about a dictation, and where it may connect in clear text.
# 1. Settings whose plain-text addresses only look like loopback (octal, overflowing,
#    hexadecimal IPv4 forms) are refused at start, naming the member.
# 2. A dictation with the default settings, through a recognition server on [::1] (so an
#    IPv6 loopback address works end to end), leaves no word of the transcript in the log
#    file, the program's output or the journal entries it sends (caught on a journal socket
#    of our own in a private mount namespace); the lines say how long the text was.
# 3. With the hidden setting logTranscripts on, the next dictation's text lines are back.
# Usage: dictation_privacy.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
text="Marmalade quokkas juggle — café zephyrs, 42 times."
words=(Marmalade quokkas juggle café zephyrs)
length=$("$PY" -c 'import sys; print(len(sys.argv[1]))' "$text")

# 1. Refused at start, before anything else happens.
for bad in 'relayURL ws://0127.0.0.1:8080' 'deepgramURL ws://4294967423.0.0.1:8080' 'authURL http://0x7f.1:9999'; do
  member=${bad%% *} url=${bad#* }
  printf '{"%s": "%s"}' "$member" "$url" >"$WORK/bad-settings.json"
  PARLOVO_SETTINGS="$WORK/bad-settings.json" timeout 20 "$PARLOVO" >"$WORK/bad.out" 2>&1
  status=$?
  [ "$status" = 1 ] || fail "$url: exit status $status: $(cat "$WORK/bad.out")"
  grep -qF "\"$member\" — an IPv4 address must be four decimal numbers" "$WORK/bad.out" \
    || fail "$url: not refused naming $member: $(cat "$WORK/bad.out")"
done

# 2. The program signed in, its relay a scripted recognition server on [::1].
signed_in_with_scripted_server "$SERVER" "$text" --ipv6 1
case "$RELAY" in "ws://[::1]:"*) ;; *) fail "the server is not on [::1]: $RELAY" ;; esac
speech_wav "hello world this is a test" "$WORK/speech.wav"

# The journal socket the program writes to, served by a recorder, seen only by the program.
cat >"$WORK/journal.py" <<'PY'
import os, socket, sys
path, out = "/run/systemd/journal/socket", sys.argv[1]
os.makedirs(os.path.dirname(path), exist_ok=True)
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
open(out + ".ready", "w").close()
with open(out, "ab", buffering=0) as f:
    while True:
        f.write(s.recv(1 << 20) + b"\n\x1e\n")
PY
cat >"$WORK/in-namespace.sh" <<'SH'
#!/bin/bash
# Runs the program in this private mount namespace with a recorder on the journal socket.
mount -t tmpfs -o mode=755 none /run || exit 70
"$1" "$2/journal.py" "$2/journal.bin" & echo $! >"$2/journal.pid"
for _ in $(seq 100); do [ -e "$2/journal.bin.ready" ] && break; sleep 0.05; done
shift 2
exec "$@"
SH
chmod +x "$WORK/in-namespace.sh"
if ! unshare -m true 2>/dev/null; then
  echo "SKIP: no private mount namespace here (unshare -m, as root outside a chroot): the journal cannot be caught"
  exit 77
fi
PATH="$WORK/bin:$PATH" unshare -m "$WORK/in-namespace.sh" "$PY" "$WORK" "$PARLOVO" >"$WORK/parlovo.out" 2>&1 &
PARLOVO_PID=$!
desktop_track $PARLOVO_PID
wait_for 10 test -s "$WORK/journal.pid" || fail "no journal recorder"
desktop_track "$(cat "$WORK/journal.pid")"
wait_log 30 "App launching"
wait_log 30 "Global event monitor active — hotkeys ready"
grep -qa "MESSAGE=App launching" "$WORK/journal.bin" || fail "the journal recorder got nothing from the program"

# dictate LINE: one long recording into the focused terminal, until the transcript is
# delivered; LINE is what the "Transcript pasted: " line must say.
open_terminal "$WORK/terminal.txt"
: >"$WORK/expected"
dictate() {
  xdotool windowactivate --sync "$TERM_WINDOW" || fail "could not focus the terminal"
  long_recording double_tap_control tap_control "$WORK/speech.wav"
  wait_log 30 "Transcript pasted: $1"
  printf ' %s' "$text" >>"$WORK/expected"
  wait_for 20 cmp -s "$WORK/terminal.txt" "$WORK/expected" || fail "terminal got \"$(cat "$WORK/terminal.txt")\""
}

dictate "$length characters"
log_has "Final: $length characters" || fail "no \"Final: $length characters\" line"
grep -qa "MESSAGE=Transcript pasted: $length characters" "$WORK/journal.bin" || fail "the journal lacks the pasted line"
for word in "${words[@]}"; do
  for f in "$LOGFILE" "$WORK/parlovo.out" "$WORK/journal.bin"; do
    ! grep -qaiF -- "$word" "$f" || fail "$(basename "$f") holds \"$word\" of the transcript: $(grep -aiF -- "$word" "$f" | head -3)"
  done
done
"$PY" - "$WORK/server.json" <<'PY' || fail "the server on [::1] did not get the dictation: $(cat "$WORK/server.json")"
import json, sys
c = json.load(open(sys.argv[1]))
assert len(c) == 1 and c[0]["audioBytes"] > 32000, c
PY

# 3. For a support case the user turns the text lines back on; no restart needed.
"$CTL" defaults write logTranscripts -bool true || fail "defaults write logTranscripts"
dictate "$text"
log_has "Final: $text" || fail "no \"Final: $text\" line with logTranscripts on"
check_no_tokens "$(stored_token access_token)" "$(stored_token refresh_token)"
echo "PASS"
