#!/usr/bin/env python3
"""Clipboard restore: how soon after the paste keystroke the user's clipboard comes back
when the target reads the clipboard at once (a Qt text field), against the fixed delays the
restore used to wait (0.3 s after a paste into an application, 0.5 s into a terminal). Run
inside scripts/test-env:
    scripts/test-env bench/delivery/restore_bench.py BUILD/tools/parlovoctl/parlovoctl \
        BUILD/tests/integration/delivery/delivery_text_target [RUNS]
Prints the chord-to-read and chord-to-restore times (median, min-max); asserts nothing."""
import os, re, statistics, subprocess, sys, tempfile, time

CTL, TARGET = sys.argv[1], sys.argv[2]
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 20
FIXED_MS = 300


def wait_file(path, limit=30):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return
        time.sleep(0.05)
    raise SystemExit(f"{path} never appeared")


work = tempfile.mkdtemp(prefix="restore-bench-")
clip = os.path.join(work, "clip")
os.mkdir(clip)
for name, data in (("plain", b"user text"), ("html", b"<b>user</b>"), ("png", b"")):
    open(os.path.join(clip, name), "wb").write(data)
owner = subprocess.Popen([TARGET, "--own-clipboard", clip])
out = os.path.join(work, "field")
field = subprocess.Popen([TARGET, "--out", out, "--class", "BenchTarget"])
wait_file(out + ".ready")
time.sleep(0.5)

reads, restores = [], []
for run in range(RUNS):
    log = subprocess.run([CTL, "paste", "-v", "--", f"bench {run} "], capture_output=True, text=True).stderr
    read = re.search(r"Clipboard read \([^)]*\) (\d+) ms after the paste keystroke", log)
    restore = re.search(r"Restoring the clipboard (\d+) ms after the paste keystroke", log)
    if read:
        reads.append(int(read.group(1)))
    if restore:
        restores.append(int(restore.group(1)))
field.terminate()
owner.terminate()


def row(label, values):
    if not values:
        return f"{label}: no figures"
    return f"{label}: median {statistics.median(values):.0f} ms (min {min(values)}, max {max(values)}, n {len(values)})"


print(row("chord to the target's read", reads))
print(row("chord to the restore", restores))
if restores:
    sooner = FIXED_MS - statistics.median(restores)
    print(f"restored {sooner:.0f} ms sooner than the fixed {FIXED_MS} ms delay (median)")
