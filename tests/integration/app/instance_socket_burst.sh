#!/usr/bin/env bash
# A burst of connections against the running program's instance socket, each sending 4
# bytes of a 60 KB frame and then waiting (more than the process has descriptors for), does
# not take the socket down: once the program has closed them, `parlovoctl dictation toggle`
# drives a whole dictation, and the program says in its log what it refused.
# Usage: instance_socket_burst.sh PARLOVO PARLOVOCTL SCRIPTED_RECOGNITION_SERVER
source "$(dirname "$0")/e2e_lib.sh" "$@"
SERVER="$3"
text="After the burst — still listening."

signed_in_with_scripted_server "$SERVER" "$text"
speech_wav "hello world this is a test" "$WORK/speech.wav"
start_parlovo
wait_log 30 "Parlovo ready."
# The usual desktop limit, whatever this machine's is: the burst below goes beyond it.
limit=1024
prlimit --pid "$PARLOVO_PID" --nofile="$limit:$limit" || fail "cannot set the program's descriptor limit"

# The burst: more half-sent frames than the program could hold open. The attacker holds
# every connection until the program has closed it, then reports how many it made.
"$PY" - "$XDG_RUNTIME_DIR/parlovo/instance" "$((limit + 100))" >"$WORK/burst.out" 2>&1 <<'PY' || fail "burst: $(cat "$WORK/burst.out")"
import resource, select, socket, sys
path, count = sys.argv[1], int(sys.argv[2])
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
if hard != resource.RLIM_INFINITY and hard < count + 64:
    sys.exit(f"the attacker may open only {hard} descriptors")
resource.setrlimit(resource.RLIMIT_NOFILE, (count + 64, hard))
peers = []
for _ in range(count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
    except OSError:
        s.close()
        continue
    peers.append(s)
    try:
        s.sendall(b"\x00\x00\xea\x60")  # 60000 bytes announced, 4 sent
    except OSError:
        pass  # closed by the program already
open_peers = {s.fileno(): s for s in peers}
poller = select.poll()
for fd in open_peers:
    poller.register(fd, select.POLLIN)
while open_peers:  # wait until the program has closed every one (ended by the test's time-out otherwise)
    for fd, _ in poller.poll(1000):
        s = open_peers[fd]
        try:
            data = s.recv(1)
        except OSError:
            data = b""
        if not data:
            poller.unregister(fd)
            del open_peers[fd]
            s.close()
print(len(peers))
PY
made=$(tail -n 1 "$WORK/burst.out")
[ "$made" -gt "$limit" ] || fail "the burst made only $made connections (limit $limit)"
log_has "Single instance: 16 connections at once — closing new ones until some end" || fail "the refusals are not logged"

out="$WORK/terminal.txt"
open_terminal "$out"
dictate_by_command "$WORK/speech.wav" "$text"
printf ' %s' "$text" >"$WORK/expected"
wait_for 20 cmp -s "$out" "$WORK/expected" || fail "terminal got \"$(cat "$out")\""
"$PARLOVO" --quit >"$WORK/quit.out" 2>&1 || fail "parlovo --quit after the burst: $(cat "$WORK/quit.out")"
wait_exit 15
echo "PASS"
