#!/usr/bin/python3
"""Figures of the running program, measured from outside it. Run inside scripts/test-env:

    scripts/test-env bench/app/app_bench.py BUILD [--runs N] [--idle-seconds S] [--json FILE]

BUILD is a build folder holding src/main/parlovo and tools/parlovoctl/parlovoctl. The program is
signed in against the development auth server (tools/devservices) and streams to a recognition
peer of this script that answers with one final result and closes at once after CloseStream.

Measured, all on CLOCK_MONOTONIC in this process:
  - start-up: exec to the line "Parlovo ready." on the program's standard output;
  - resident memory (VmRSS) a few seconds after start, and after the dictations;
  - idle cost while signed in and idle: CPU time (per-thread schedstat, nanoseconds) and
    wake-ups (voluntary + involuntary context switches summed over every thread), over
    windows of 10 s (S seconds in all), once after start and once after the dictations;
  - per dictation, N times: the hold gesture (Right Alt pressed with XTest; the time is taken
    once the X server has processed it) to the capture stream appearing on the sound server
    (pactl subscribe), to the peer's handshake request and open, and to the first audio
    frame at the peer; the release to the first character landing in an xterm running cat,
    and to the last one (the whole text, what the user waits for).
Prints a human-readable summary; --json writes every sample. Asserts nothing.
"""
import argparse
import asyncio
import ctypes
import json
import os
import re
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
now = time.monotonic

try:
    import websockets
except ImportError:
    sys.exit("app_bench: needs python3-websockets (scripts/install-deps)")


# ------------------------------------------------------------------------------------------
# Recognition peer: one final result on open; CloseStream closes at once.

class Peer:
    TRANSCRIPT = "benchmark of the whole program"

    def __init__(self):
        self.lock = threading.Lock()
        self.sessions = []  # one dict of times per connection
        self.loop = asyncio.new_event_loop()
        self.port = None
        ready = threading.Event()
        threading.Thread(target=self._run, args=(ready,), daemon=True).start()
        ready.wait(10)

    def _run(self, ready):
        asyncio.set_event_loop(self.loop)

        async def main():
            server = await websockets.serve(self._handler, "127.0.0.1", 0, process_request=self._request,
                                            max_size=None)
            self.port = server.sockets[0].getsockname()[1]
            ready.set()
            await asyncio.Future()

        self.loop.run_until_complete(main())

    async def _request(self, path, headers):
        with self.lock:
            self.sessions.append({"request": now()})
        return None  # go on with the handshake

    async def _handler(self, ws, path=None):
        with self.lock:
            session = self.sessions[-1]
            session["open"] = now()
        result = {"type": "Results", "is_final": True, "speech_final": True, "from_finalize": False,
                  "channel": {"alternatives": [{"transcript": self.TRANSCRIPT, "confidence": 0.99}]}}
        await ws.send(json.dumps(result))
        audio_bytes = 0
        try:
            async for message in ws:
                t = now()
                if isinstance(message, bytes):
                    audio_bytes += len(message)
                    with self.lock:
                        session.setdefault("firstAudio", t)
                        session.setdefault("firstAudioBytes", len(message))
                        sizes = session.setdefault("audioFrameSizes", [])
                        if len(sizes) < 8:
                            sizes.append(len(message))
                        session["audioBytes"] = audio_bytes
                        session["audioFrames"] = session.get("audioFrames", 0) + 1
                        session["lastAudio"] = t
                    continue
                kind = json.loads(message).get("type")
                with self.lock:
                    session.setdefault(kind, t)
                if kind == "CloseStream":
                    await ws.close(1000)
                    return
        except websockets.ConnectionClosed:
            pass

    def latest(self):
        with self.lock:
            return dict(self.sessions[-1]) if self.sessions else {}

    def count(self):
        with self.lock:
            return len(self.sessions)


# ------------------------------------------------------------------------------------------
# Lines of a child's output, each with the time it arrived.

class TimedLines:
    def __init__(self, stream):
        self.lock = threading.Lock()
        self.lines = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            with self.lock:
                self.lines.append((now(), raw.decode("utf-8", "replace").rstrip("\n")))

    def since(self, start_index=0):
        with self.lock:
            return list(self.lines[start_index:])

    def size(self):
        with self.lock:
            return len(self.lines)

    def wait_for(self, pattern, start_index=0, timeout=20.0):
        deadline = now() + timeout
        rx = re.compile(pattern)
        while now() < deadline:
            for t, line in self.since(start_index):
                if rx.search(line):
                    return t, line
            time.sleep(0.005)
        return None, None


# ------------------------------------------------------------------------------------------
# The user's hand: XTest key events, timed once the server has processed them.

class Keyboard:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("app_bench: cannot open the X display")

    def keycode(self, name):
        return self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))

    def key(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.x11.XSync(self.dpy, 0)
        return now()


# ------------------------------------------------------------------------------------------
# /proc readings.

def threads_of(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def read_status(path):
    out = {}
    try:
        with open(path) as f:
            for line in f:
                key, _, value = line.partition(":")
                out[key] = value.strip()
    except (FileNotFoundError, ProcessLookupError):
        pass
    return out


def thread_counters(pid):
    """{tid: (name, cpu_ns, context switches)}"""
    out = {}
    for tid in threads_of(pid):
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
            with open(f"{base}/comm") as f:
                name = f.read().strip()
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
        status = read_status(f"{base}/status")
        switches = int(status.get("voluntary_ctxt_switches", 0)) + int(status.get("nonvoluntary_ctxt_switches", 0))
        out[tid] = (name, cpu_ns, switches)
    return out


def process_cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, clock ticks


def memory_kb(pid):
    status = read_status(f"/proc/{pid}/status")
    return {k: int(status.get(k, "0 kB").split()[0]) for k in ("VmRSS", "VmHWM", "RssAnon", "RssFile")}


def idle_windows(pid, total_seconds, window_seconds=10.0):
    """CPU and wake-ups of every thread over consecutive windows."""
    windows = []
    remaining = total_seconds
    while remaining > 0.01:
        span = min(window_seconds, remaining)
        before, ticks_before, t0 = thread_counters(pid), process_cpu_ticks(pid), now()
        time.sleep(span)
        after, ticks_after, t1 = thread_counters(pid), process_cpu_ticks(pid), now()
        seconds = t1 - t0
        per_thread = {}
        for tid, (name, cpu, sw) in after.items():
            _, cpu0, sw0 = before.get(tid, (name, 0, 0))
            if sw - sw0 or cpu - cpu0:
                entry = per_thread.setdefault(name, [0.0, 0.0])
                entry[0] += (sw - sw0) / seconds
                entry[1] += (cpu - cpu0) / 1e6
        windows.append({
            "seconds": seconds,
            "cpuMsPerSecond": sum(v[1] for v in per_thread.values()) / seconds,
            "cpuTicks": ticks_after - ticks_before,
            "wakeupsPerSecond": sum(v[0] for v in per_thread.values()),
            "threads": {name: {"wakeupsPerSecond": round(v[0], 3), "cpuMs": round(v[1], 3)}
                        for name, v in sorted(per_thread.items())},
            "threadCount": len(after),
        })
        remaining -= span
    return windows


# ------------------------------------------------------------------------------------------
# The setting: development auth server, signed-in program, xterm running cat.

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout, step=0.05):
    deadline = now() + timeout
    while now() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def active_window_class():
    words = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout.split()
    if not words or words[-1] in ("0x0", "found."):
        return ""
    return subprocess.run(["xprop", "-id", words[-1], "WM_CLASS"], capture_output=True, text=True).stdout


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "no data"
    return f"median {statistics.median(values):8.2f}   min {min(values):8.2f}   max {max(values):8.2f}   (n={len(values)})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=60.0)
    parser.add_argument("--starts", type=int, default=3, help="program starts for start-up time and memory")
    parser.add_argument("--settle-seconds", type=float, default=5.0, help="from ready to the memory reading")
    parser.add_argument("--hold-seconds", type=float, default=1.0)
    parser.add_argument("--json")
    parser.add_argument("--program-log", metavar="FILE", help="write the program's output lines, timed, to FILE")
    parser.add_argument("--trace-idle", metavar="FILE",
                        help="strace the threads' waits for the first 15 s after the dictations into FILE (which timer wakes us)")
    args = parser.parse_args()
    if not os.environ.get("PARLOVO_TEST_ENV"):
        print("app_bench: run inside scripts/test-env", file=sys.stderr)
        return 77
    program = os.path.join(args.build, "src", "main", "parlovo")
    ctl = os.path.join(args.build, "tools", "parlovoctl", "parlovoctl")
    for path in (program, ctl):
        if not os.access(path, os.X_OK):
            sys.exit(f"app_bench: not built: {path}")

    work = tempfile.mkdtemp(prefix="app-bench-")
    children = []

    def start(cmd, **kw):
        p = subprocess.Popen(cmd, **kw)
        children.append(p)
        return p

    results = {"runs": [], "idleAfterStart": [], "idleAfterDictation": []}
    try:
        # Auth server (and relay, unused) of the development services.
        password = "bench-" + secrets.token_hex(6)
        ds_settings = os.path.join(work, "devservices-settings.json")
        start([os.path.join(ROOT, "tools", "devservices", "start"), "--state-dir", os.path.join(work, "ds"),
               "--settings", ds_settings], env=dict(os.environ, PARLOVO_DEMO_PASSWORD=password),
              stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "devservices.err"), "w"))
        if not wait_until(lambda: os.path.exists(ds_settings) and os.path.getsize(ds_settings) > 0, 60):
            sys.exit("app_bench: the development services did not start")
        time.sleep(0.2)
        settings = json.load(open(ds_settings))
        peer = Peer()
        settings["relayURL"] = f"ws://127.0.0.1:{peer.port}"
        settings["updateFeedURL"] = f"http://127.0.0.1:{free_port()}/feed.json"  # refused at once, no outside traffic
        settings_path = os.path.join(work, "settings.json")
        json.dump(settings, open(settings_path, "w"))
        env = dict(os.environ, PARLOVO_SETTINGS=settings_path, LC_ALL="C.UTF-8")

        login = subprocess.run([ctl, "login", "--email", "demo@parlovo.test"], input=password + "\n", text=True,
                               capture_output=True, env=dict(env, PARLOVO_SETTINGS=ds_settings))
        if login.returncode != 0:
            sys.exit(f"app_bench: sign-in failed: {login.stderr.strip()}")
        subprocess.run([ctl, "defaults", "write", "hasSeenOnboarding", "-bool", "true"], env=env, check=True,
                       capture_output=True)

        # Keep the virtual microphone's sink rendering in 10 ms blocks, as a real device does
        # (an idle null sink delivers in bursts of up to 2 s).
        sink = os.environ.get("PARLOVO_VMIC_SINK")
        if sink:
            start(["pacat", "--playback", "-d", sink, "--latency-msec=10", "--rate=48000", "--channels=2",
                   "--format=s16le", "/dev/zero"], stderr=subprocess.DEVNULL)
        pulse_events = TimedLines(start(["pactl", "subscribe"], stdout=subprocess.PIPE).stdout)

        out = os.path.join(work, "typed.txt")
        open(out, "w").close()
        start(["xterm", "-u8", "-title", "app-bench-cat", "-e", "sh", "-c",
               'stty -icanon -echo -ixon; exec cat > "$1"', "sh", out], stderr=subprocess.DEVNULL, env=env)
        if not wait_until(lambda: "XTerm" in active_window_class(), 20):
            sys.exit("app_bench: the xterm did not get the focus")

        # Start-up and memory over several starts; the last program stays for the rest.
        results["startupMs"], results["memoryAfterStartKB"] = [], []
        app = None
        for attempt in range(args.starts):
            if app is not None:
                app.send_signal(signal.SIGTERM)
                app.wait(10)
            t_exec = now()
            app = start([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            log = TimedLines(app.stdout)
            t_ready, _ = log.wait_for(r"^Parlovo ready\.", timeout=60)
            if t_ready is None:
                print("\n".join(line for _, line in log.since()), file=sys.stderr)
                sys.exit("app_bench: the program did not become ready signed in")
            results["startupMs"].append(round((t_ready - t_exec) * 1000, 1))
            time.sleep(args.settle_seconds)
            results["memoryAfterStartKB"].append(memory_kb(app.pid))
        results["idleAfterStart"] = idle_windows(app.pid, args.idle_seconds)

        keyboard = Keyboard()
        hold_key = keyboard.keycode("Alt_R")
        for run in range(args.runs):
            if "XTerm" not in active_window_class():
                subprocess.run(["xdotool", "search", "--name", "app-bench-cat", "windowactivate", "--sync"],
                               capture_output=True)
            size_before = os.path.getsize(out)
            log_index, pulse_index, sessions_before = log.size(), pulse_events.size(), peer.count()
            t_down = keyboard.key(hold_key, True)
            wait_until(lambda: peer.count() > sessions_before and "firstAudio" in peer.latest(), args.hold_seconds,
                       step=0.002)
            time.sleep(max(0.0, t_down + args.hold_seconds - now()))
            t_up = keyboard.key(hold_key, False)
            t_char = wait_until(lambda: os.path.getsize(out) > size_before and now(), 10, step=0.001)
            expected = len(" " + Peer.TRANSCRIPT)
            t_last = wait_until(lambda: os.path.getsize(out) >= size_before + expected and now(), 10, step=0.001)
            t_pasted, _ = log.wait_for(r"^Transcript pasted", log_index, timeout=5)
            session = peer.latest() if peer.count() > sessions_before else {}
            t_stream = next((t for t, line in pulse_events.since(pulse_index)
                             if re.search(r"'new' on source-output", line)), None)
            t_flush, flush_line = log.wait_for(r"^WebSocket connecting, flushing", log_index, timeout=0.1)
            flushed = int(re.search(r"(\d+) buffered", flush_line).group(1)) if flush_line else None

            def ms(t, origin):
                return round((t - origin) * 1000, 2) if t else None

            with open(out, "rb") as f:
                f.seek(size_before)
                landed = f.read().decode("utf-8", "replace")
            record = {
                "gestureToCaptureStreamMs": ms(t_stream, t_down),
                "gestureToConnectCallMs": ms(t_flush, t_down),
                "gestureToHandshakeRequestMs": ms(session.get("request"), t_down),
                "gestureToOpenMs": ms(session.get("open"), t_down),
                "gestureToFirstAudioFrameMs": ms(session.get("firstAudio"), t_down),
                "firstAudioFrameBytes": session.get("firstAudioBytes"),
                "firstAudioFrameSizes": session.get("audioFrameSizes"),
                "flushedBytes": flushed,
                "audioFrames": session.get("audioFrames"),
                "audioBytes": session.get("audioBytes"),
                "audioFramesPerSecond": round(session["audioFrames"] / (session["lastAudio"] - session["firstAudio"]), 1)
                if session.get("audioFrames", 0) > 1 and session["lastAudio"] > session["firstAudio"] else None,
                "releaseToCloseStreamMs": ms(session.get("CloseStream"), t_up),
                "releaseToFirstCharacterMs": ms(t_char, t_up),
                "releaseToLastCharacterMs": ms(t_last, t_up),
                "releaseToPastedLogLineMs": ms(t_pasted, t_up),
                "landed": landed,
                "exact": landed == " " + Peer.TRANSCRIPT,
            }
            results["runs"].append(record)
            time.sleep(1.5)  # let the session end fully (sounds, overlay) before the next
        results["memoryAfterDictationKB"] = memory_kb(app.pid)
        time.sleep(2)
        tracer = None
        if args.trace_idle and shutil.which("strace"):
            # Started with the window, so that the waits of the timers still running show.
            tracer = subprocess.Popen(
                ["timeout", "-s", "INT", "15", "strace", "-f", "-tt", "-e",
                 "trace=poll,ppoll,epoll_wait,epoll_pwait,select,pselect6,futex,nanosleep,clock_nanosleep,"
                 "read,write,recvmsg,sendmsg,timerfd_settime", "-o", args.trace_idle]
                + [a for tid in threads_of(app.pid) for a in ("-p", tid)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        results["idleAfterDictation"] = idle_windows(app.pid, args.idle_seconds)
        if tracer:
            tracer.wait()
        if args.program_log:
            with open(args.program_log, "w") as f:
                f.writelines(f"{t:.3f} {line}\n" for t, line in log.since())
    finally:
        for p in reversed(children):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(children):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)

    report(results, args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    return 0


def report(results, args):
    print(f"start-up to \"Parlovo ready.\" ms   {summary(results['startupMs'])}")
    for label, samples in (("after start", results["memoryAfterStartKB"]),
                           ("after the dictations", [results["memoryAfterDictationKB"]])):
        for key in ("VmRSS", "RssAnon", "RssFile"):
            print(f"{key} {label:22} MiB {summary([m[key] / 1024 for m in samples])}")
    for key in ("idleAfterStart", "idleAfterDictation"):
        windows = results.get(key, [])
        print(f"{key}: {len(windows)} windows")
        print(f"  CPU ms per s     {summary([w['cpuMsPerSecond'] for w in windows])}")
        print(f"  wake-ups per s   {summary([w['wakeupsPerSecond'] for w in windows])}")
        totals = {}
        for w in windows:
            for name, v in w["threads"].items():
                totals[name] = totals.get(name, 0) + v["wakeupsPerSecond"] / len(windows)
        for name, rate in sorted(totals.items(), key=lambda kv: -kv[1]):
            print(f"    thread {name:20} {rate:8.2f} wake-ups/s")
    runs = results["runs"]
    print(f"dictations: {len(runs)}, text landed exactly in {sum(r['exact'] for r in runs)}")
    for key in ("gestureToCaptureStreamMs", "gestureToConnectCallMs", "gestureToHandshakeRequestMs", "gestureToOpenMs",
                "gestureToFirstAudioFrameMs", "firstAudioFrameBytes", "flushedBytes", "audioFrames", "audioBytes", "audioFramesPerSecond",
                "releaseToCloseStreamMs",
                "releaseToFirstCharacterMs", "releaseToLastCharacterMs", "releaseToPastedLogLineMs"):
        print(f"  {key:30} {summary([r[key] for r in runs])}")


if __name__ == "__main__":
    sys.exit(main())
