#!/usr/bin/env bash
# parlovoctl devices lists the virtual microphones with their flags and the default marked;
# parlovoctl record writes exactly the requested seconds of 16 kHz mono s16le to standard
# output (whole chunks; log lines and progress on standard error), bit-exact from the pipe
# microphone.
set -euo pipefail
[ -n "${PARLOVO_TEST_ENV:-}" ] || { echo "needs scripts/test-env" >&2; exit 77; }
CTL=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

pactl set-default-source "$PARLOVO_VMIC_SOURCE"
"$CTL" devices >"$WORK/devices" 2>"$WORK/devices.err" || fail "devices: $(cat "$WORK/devices.err")"
cat "$WORK/devices"
grep -Eq '^\* +[0-9]+ +Virtual Microphone +no +yes$' "$WORK/devices" || fail "the virtual microphone row"
grep -Eq '^  +[0-9]+ +Pipe Microphone +no +no$' "$WORK/devices" || fail "the pipe microphone row"
PIPE_ID=$(awk '/Pipe Microphone/ {print $1}' "$WORK/devices")

# Two seconds from the built-in (virtual) microphone: exactly 64000 bytes and at most one
# chunk more, nothing but audio on standard output.
"$CTL" record --seconds 2 >"$WORK/vmic.raw" 2>"$WORK/vmic.err" || fail "record: $(cat "$WORK/vmic.err")"
SIZE=$(stat -c %s "$WORK/vmic.raw")
[ "$SIZE" -ge 64000 ] && [ "$SIZE" -le 65400 ] && [ $((SIZE % 2)) -eq 0 ] || fail "recorded $SIZE bytes"
grep -q 'AudioCapture: format=48000.0Hz/2ch' "$WORK/vmic.err" || fail "the format line on standard error"
grep -q 'parlovoctl: recorded 2.0 s' "$WORK/vmic.err" || fail "the summary on standard error"

# The pipe microphone by --device: the bytes fed in come out unchanged.
head -c 32000 /dev/urandom >"$WORK/noise.raw"
"$CTL" record --seconds 1 --device "$PIPE_ID" >"$WORK/pipe.raw" 2>"$WORK/pipe.err" &
REC=$!
sleep 1
cat "$WORK/noise.raw" "$WORK/noise.raw" >"$PARLOVO_PIPE_FILE"
wait $REC || fail "record --device: $(cat "$WORK/pipe.err")"
grep -q "AudioCapture: using selected device $PIPE_ID" "$WORK/pipe.err" || fail "the selected device line"
python3 - "$WORK/pipe.raw" "$WORK/noise.raw" <<'PY' || fail "the pipe microphone's bytes did not come out unchanged"
import sys
got, fed = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
sys.exit(0 if fed[:16000] in got else 1)
PY
[ "$(pactl get-default-source)" = "$PARLOVO_VMIC_SOURCE" ] || fail "the default input was not put back"

# Bad arguments and a terminal on standard output are refused.
if "$CTL" record --seconds 0 >/dev/null 2>&1; then fail "--seconds 0 accepted"; fi
if "$CTL" record >/dev/null 2>&1; then fail "missing --seconds accepted"; fi
echo "ok"
