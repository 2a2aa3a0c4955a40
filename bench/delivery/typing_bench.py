#!/usr/bin/env python3
"""Typing throughput: characters per second that land in xterm (cat > file), with none
lost, for `parlovoctl type` and `xdotool type` (its default 12 ms delay) on the same text in
the same X server, under the us and de layouts: ASCII, a text with 5 characters outside the
map, one with 121 (French, German, Polish, CJK: more than the spare key slots hold at once),
and one 81-character Chinese sentence. Each row gives the time to the last character (what
the user waits for) and when the typing process ended. Run inside scripts/test-env:
    scripts/test-env bench/delivery/typing_bench.py BUILD/tools/parlovoctl/parlovoctl
(optional: sizes after the program, BENCH_LAYOUTS="us de"). Prints one row per run;
nothing is asserted."""
import os, subprocess, sys, tempfile, time

CTL = sys.argv[1]
SIZES = [int(s) for s in (sys.argv[2:] or ["1000", "10000"])]
LAYOUTS = os.environ.get("BENCH_LAYOUTS", "us de").split()
UNIT_MIXED = "Dictation é ß 你好 — ok! "  # 5 characters outside the us map
UNIT_ASCII = "Dictation is fast, ok! 1 "
# 121 distinct characters outside the us map, and the de map's share of them.
UNIT_MANY = ("éèêëàâçîïôûùüÿœæÉÈÊÀÇÔäößÄÖÜẞąćęłńóśźżĄĆĘŁŃŚŹŻ我们今天讨论一下这个项目的进度和步计划请大家准备好自己报告"
             "时间不多所以要简洁明了谢合作会议在三点开始地是二楼室春夏秋冬东南西北山水火木金土风云雨雪花鸟 ")
CHINESE = ("今天下午三点我们在二楼的会议室开会，讨论下一季度的产品计划和市场推广方案，请各位同事提前准备好自己负责部分的材料，"
           "并把遇到的问题整理清楚，谢谢大家。会后请把纪要发给我")[:81]


def text_of(unit, n):
    line = (unit * 5)[:99] + "\n"
    return (line * (n // 100 + 1))[:n]


def wait_reading(path):
    """Until the terminal's cat writes what is typed into it (a terminal that has the focus
    may not read keys yet): a probe character is typed, again every 2 s, until it lands.
    Returns how many probe bytes the file then holds, to be skipped."""
    for _ in range(15):
        subprocess.run(["xdotool", "type", "--delay", "0", "."], check=True)
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            if os.path.getsize(path) > 0:
                time.sleep(0.3)  # an earlier probe may still be on its way
                return os.path.getsize(path)
            time.sleep(0.02)
    raise SystemExit("the terminal never read what was typed into it")


def wait_landed(path, expected, skip, quiet=3.0, limit=600.0):
    """When the first character landed, when the file stopped growing (or held everything),
    and its text (after the first `skip` bytes)."""
    start = time.monotonic()
    last_size, last_change, first = 0, start, None
    while time.monotonic() - start < limit:
        data = open(path, "rb").read()[skip:]
        if len(data) != last_size:
            last_size, last_change = len(data), time.monotonic()
            first = first or last_change
        if data == expected.encode():
            return first, last_change, data.decode("utf-8", "replace")
        if time.monotonic() - last_change > quiet:
            break
        time.sleep(0.02)
    return first or last_change, last_change, open(path, "rb").read()[skip:].decode("utf-8", "replace")


def active_window():
    words = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout.split()
    return words[-1] if words else ""


def wait_focus(pid):
    """Until the active window belongs to process `pid` (window ids are reused between runs)."""
    for _ in range(300):
        active = active_window()
        if active not in ("0x0", "found.", ""):
            prop = subprocess.run(["xprop", "-id", active, "_NET_WM_PID"], capture_output=True, text=True).stdout
            if prop.strip().endswith(f"= {pid}"):
                time.sleep(0.5)
                return
        time.sleep(0.1)
    raise SystemExit("the xterm never got the focus")


def run(tool, layout, label, text):
    subprocess.run(["setxkbmap", layout], check=True)
    fd, out = tempfile.mkstemp(prefix="bench-")
    os.close(fd)
    term = subprocess.Popen(["xterm", "-u8", "-e", "sh", "-c", 'stty -icanon -echo -ixon; exec cat > "$1"', "sh", out],
                            stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8"))
    wait_focus(term.pid)
    skip = wait_reading(out)
    cmd = [CTL, "type", "--", text] if tool == "parlovoctl" else ["xdotool", "type", "--", text]
    start = time.monotonic()
    typist = subprocess.Popen(cmd, env=dict(os.environ, LC_ALL="C.UTF-8"))
    first, landed, got = wait_landed(out, text, skip)  # while the typist runs: it may linger after typing
    typist.wait()
    ended = time.monotonic()
    term.terminate()
    term.wait()
    os.unlink(out)
    missing = len(text) - len(got)
    seconds = max(landed - start, 1e-6)
    streaming = max(landed - first, 1e-6)
    print(f"{tool:10} {layout:3} {label:7} {len(text):6} chars  {seconds:7.2f} s  {len(got) / seconds:7.0f} chars/s  "
          f"{len(got) / streaming:7.0f} chars/s after the first  ended after {ended - start:6.2f} s  "
          f"{'exact' if got == text else f'WRONG: {missing} characters short'}", flush=True)
    return len(text) / seconds if got == text else None


def main():
    print("tool       layout text   size         from start (process start-up included)   after the first character   result")
    rates = {}
    for layout in LAYOUTS:
        texts = [(label, n, text_of(unit, n)) for label, unit in [("ascii", UNIT_ASCII), ("mixed", UNIT_MIXED),
                                                                  ("many", UNIT_MANY)] for n in SIZES]
        texts.append(("chinese", len(CHINESE), CHINESE))
        for label, n, text in texts:
            for tool in ["parlovoctl", "xdotool"]:
                rates[(tool, layout, label, n)] = run(tool, layout, label, text)
    print()
    for layout in LAYOUTS:
        for n in SIZES:
            ours, theirs = rates.get(("parlovoctl", layout, "ascii", n)), rates.get(("xdotool", layout, "ascii", n))
            if ours and theirs:
                print(f"ratio parlovoctl/xdotool, {layout}, ascii, {n} chars: {ours / theirs:.1f}x")
    subprocess.run(["setxkbmap", "us"])


main()
