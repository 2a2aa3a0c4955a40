#!/usr/bin/env bash
# The headless desktop of scripts/test-env hosts what later tests need: a keyring that
# stores and returns a secret, a virtual microphone that records, and a tray host.
set -euo pipefail
[ -n "${PARLOVO_TEST_ENV:-}" ] || { echo "needs scripts/test-env"; exit 77; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

printf 'p4ss w0rd' | secret-tool store --label="test" service com.parlovo.test account probe
got=$(secret-tool lookup service com.parlovo.test account probe)
[ "$got" = "p4ss w0rd" ] || { echo "keyring returned '$got'"; exit 1; }

# A tone played into the virtual speaker is heard on the virtual microphone.
sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 8 sine 440 vol 0.5
paplay -d "$PARLOVO_VMIC_SINK" "$work/tone.wav" &
player=$!
# One second of audio; head ends the recording once it has it.
timeout 10 parec --latency-msec=20 -d "$PARLOVO_VMIC_SOURCE" --rate=16000 --channels=1 --format=s16le 2>/dev/null \
  | head -c 32000 >"$work/rec.raw" || true
kill $player 2>/dev/null || true
wait $player 2>/dev/null || true
seconds=$(awk -v b="$(stat -c %s "$work/rec.raw")" 'BEGIN { print b / 32000 }')
rms=$(sox -t raw -r 16000 -c 1 -b 16 -e signed-integer "$work/rec.raw" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
awk -v s="$seconds" -v r="$rms" 'BEGIN { exit !(s >= 1 && r > 0.05) }' \
  || { echo "recorded ${seconds}s with RMS $rms"; exit 1; }

tree=$(xwininfo -root -tree)
grep -q '"trayer"' <<<"$tree" || { echo "no tray host"; exit 1; }
grep -q 'window id' <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK)" || { echo "no window manager"; exit 1; }
echo "keyring, microphone ($seconds s, RMS $rms) and tray host are up"
