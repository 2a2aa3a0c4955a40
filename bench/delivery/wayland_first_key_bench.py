#!/usr/bin/env python3
"""The first key on a Wayland seat without a keyboard: how long from the start of
`parlovoctl type TEXT` (and, beside it, `wtype TEXT`) to the first character landing in foot
running `cat`, to the last one, and to the process's exit, and whether the text landed
exactly. Each run starts a new process, so each creates a new virtual keyboard on a seat
that has none. Run inside a headless sway (its seat has no input device):
    scripts/test-env-wayland sway bench/delivery/wayland_first_key_bench.py BUILD/tools/parlovoctl/parlovoctl [RUNS]
Prints one row per run and a JSON line of every sample; nothing is asserted."""
import json, os, shutil, subprocess, sys, tempfile, time

CTL = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
TEXT = "first key, exact"
now = time.monotonic


def focused_app_id():
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True).stdout or "{}")

    def walk(n):
        if n.get("focused") and n.get("app_id"):
            return n["app_id"]
        for c in n.get("nodes", []) + n.get("floating_nodes", []):
            found = walk(c)
            if found:
                return found
        return None

    return walk(tree)


def run_one(cmd, out):
    size_before = os.path.getsize(out)
    t0 = now()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = last = exited = None
    want = size_before + len(TEXT.encode())
    while now() - t0 < 10:
        size = os.path.getsize(out)
        if first is None and size > size_before:
            first = now()
        if last is None and size >= want:
            last = now()
        if exited is None and p.poll() is not None:
            exited = now()
        if last is not None and exited is not None:
            break
        time.sleep(0.0005)
    if p.poll() is None:
        p.kill()
        p.wait()
    time.sleep(0.2)  # anything late still lands before the next run
    with open(out, "rb") as f:
        f.seek(size_before)
        landed = f.read().decode("utf-8", "replace")

    def ms(t):
        return round((t - t0) * 1000, 1) if t else None

    return {"firstCharacterMs": ms(first), "lastCharacterMs": ms(last), "exitMs": ms(exited),
            "exact": landed == TEXT, "landed": landed}


def main():
    if not os.environ.get("PARLOVO_TEST_ENV_WAYLAND"):
        print("wayland_first_key_bench: run inside scripts/test-env-wayland sway", file=sys.stderr)
        return 77
    work = tempfile.mkdtemp(prefix="first-key-bench-")
    out = os.path.join(work, "typed.txt")
    open(out, "w").close()
    term = subprocess.Popen(["foot", "--app-id=first-key-bench", "--", "sh", "-c",
                             'stty -icanon -echo -ixon; exec cat > "$1"', "sh", out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tools = [("parlovoctl", [CTL, "type", TEXT])]
    if shutil.which("wtype"):
        tools.append(("wtype", ["wtype", TEXT]))
    results = {name: [] for name, _ in tools}
    try:
        deadline = now() + 15
        while focused_app_id() != "first-key-bench" and now() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)  # the terminal's shell has run stty
        for i in range(RUNS):
            for name, cmd in tools:
                r = run_one(cmd, out)
                results[name].append(r)
                print(f"{name:10s} run {i + 1:2d}: first {r['firstCharacterMs']} ms, last {r['lastCharacterMs']} ms, "
                      f"exit {r['exitMs']} ms, exact {r['exact']}", flush=True)
    finally:
        term.terminate()
        term.wait(5)
        shutil.rmtree(work, ignore_errors=True)
    print("JSON " + json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
