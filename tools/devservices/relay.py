#!/usr/bin/python3
"""Parlovo's development relay: the streaming recognition protocol on ws://127.0.0.1:PORT/ws.

The handshake must carry "Authorization: Bearer <access token>", a token signed by the
development auth server (the key in --key-file) and not expired; anything else is answered
with HTTP 401 before the upgrade. The query names the audio: encoding=linear16,
sample_rate=16000, channels=1 (other values: HTTP 400); smart_format=true capitalises and
ends utterances with a full stop; other parameters (model, language, keyterm, ...) are
accepted and, offline, ignored.

Binary messages are audio (16 kHz mono s16le). Text messages are JSON controls:
  {"type":"KeepAlive"}    keeps an idle connection open (otherwise closed after --idle-timeout)
  {"type":"Finalize"}     final results for all audio so far, marked "from_finalize": true
  {"type":"CloseStream"}  final results, then a "Metadata" message, then a normal close (1000)
Answers are "Results" messages: interim ones ("is_final": false) about every second of
speech, final ones at each pause ("speech_final": true) or every 10 s of speech.

Offline, a PocketSphinx English model recognises the audio. With $DEEPGRAM_API_KEY set the
relay forwards each admitted connection to $DEEPGRAM_URL (default wss://api.deepgram.com)
+ "/v1/listen" with the same query and "Authorization: Token <key>", and passes every
message both ways.

GET /health answers 200 once the relay is ready. With --update-version V, GET
/updates/linux.json is an update feed naming version V ({"version": V}): the program's update
check then finds it up to date. Prints "PORT <n>" on standard output when
it listens with a recogniser loaded; logs (never tokens or transcripts) go to standard
error. Ends on SIGTERM or SIGINT.
"""
import argparse
import asyncio
import concurrent.futures
import datetime
import errno
import hashlib
import http
import ipaddress
import json
import os
import signal
import sys
import urllib.parse
import uuid

try:
    import websockets
    import websockets.exceptions
except ImportError:
    print("relay: cannot start — the Python websockets module is missing (Debian package python3-websockets)",
          file=sys.stderr)
    sys.exit(1)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtokens  # noqa: E402
import recognizer  # noqa: E402

SAMPLE_RATE = 16000
BYTES_PER_SECOND = SAMPLE_RATE * 2
PIECE_BYTES = BYTES_PER_SECOND // 10  # decode in 100 ms pieces whatever the client sends
INTERIM_EVERY_SECONDS = 1.0
MAX_UTTERANCE_SECONDS = 10.0
MODEL_NAME = "pocketsphinx-en-us"
MODEL_UUID = str(uuid.uuid5(uuid.NAMESPACE_URL, "parlovo-devservices/" + MODEL_NAME))
MODEL_INFO = {"name": MODEL_NAME, "version": "5prealpha", "arch": "pocketsphinx"}


def log(message):
    print(f"relay: {message}", file=sys.stderr, flush=True)


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def upstream_base():
    """The forwarding target from $DEEPGRAM_URL; plain ws:// only for loopback hosts."""
    url = os.environ.get("DEEPGRAM_URL", "wss://api.deepgram.com").rstrip("/")
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "wss" and parts.hostname:
        return url
    if parts.scheme == "ws" and parts.hostname and is_loopback(parts.hostname):
        return url
    raise ValueError(f"DEEPGRAM_URL must be a wss:// address (ws:// only for loopback hosts): {url}")


def smart_format(text, end_of_utterance):
    """Deepgram-like formatting of the recogniser's lower-case words."""
    if not text:
        return text
    words = text.split()
    words = ["I" + w[1:] if w == "i" or w.startswith("i'") else w for w in words]
    text = " ".join(words)
    text = text[0].upper() + text[1:]
    if end_of_utterance and text[-1] not in ".?!":
        text += "."
    return text


class Refusal(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message


UPDATE_FEED_PATH = "/updates/linux.json"

class Relay:
    def __init__(self, key, pool, executor, idle_timeout, api_key, upstream, update_version=None):
        self.key = key
        self.update_version = update_version
        self.pool = pool
        self.executor = executor
        self.idle_timeout = idle_timeout
        self.api_key = api_key
        self.upstream = upstream

    # --- handshake ------------------------------------------------------------------------
    def admit(self, path, headers):
        """Checks the route, the token and the audio format; returns (claims, query) or raises Refusal."""
        url = urllib.parse.urlsplit(path)
        if url.path != "/ws":
            raise Refusal(http.HTTPStatus.NOT_FOUND, "NOT_FOUND", "Unknown route; the relay listens on /ws")
        authorization = headers.get("Authorization", "")
        scheme, _, token = authorization.partition(" ")
        if scheme.lower() != "bearer" or not token.strip():
            raise Refusal(http.HTTPStatus.UNAUTHORIZED, "INVALID_AUTH", "A bearer access token is required")
        try:
            claims = devtokens.verify(token.strip(), self.key, role="authenticated")
        except devtokens.TokenError as e:
            raise Refusal(http.HTTPStatus.UNAUTHORIZED, "INVALID_AUTH", f"Invalid access token: {e}") from None
        if "exp" not in claims or not isinstance(claims.get("sub"), str):
            raise Refusal(http.HTTPStatus.UNAUTHORIZED, "INVALID_AUTH", "Invalid access token: missing claims")
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if self.api_key is None:
            expected = {"encoding": "linear16", "sample_rate": "16000", "channels": "1"}
            for name, value in expected.items():
                given = query.get(name, [value])[-1]
                if given != value:
                    raise Refusal(http.HTTPStatus.BAD_REQUEST, "UNSUPPORTED_AUDIO",
                                  f"The development relay takes {name}={value} only (got {given})")
        return claims, url.query

    async def process_request(self, path, headers):
        route = urllib.parse.urlsplit(path).path
        if route == "/health":
            return http.HTTPStatus.OK, [("Content-Type", "text/plain")], b"ok\n"
        if route == UPDATE_FEED_PATH and self.update_version:
            # The program under development is the newest there is: its update check answers
            # "up to date" instead of asking the operator's feed about a build it never made.
            log(f"update feed: answered version {self.update_version}")
            body = json.dumps({"version": self.update_version}).encode()
            return http.HTTPStatus.OK, [("Content-Type", "application/json"), ("Cache-Control", "no-store")], body
        try:
            self.admit(path, headers)
        except Refusal as r:
            log(f"handshake refused — {r.status.value} {r.message}")
            body = json.dumps({"err_code": r.code, "err_msg": r.message, "request_id": str(uuid.uuid4())})
            return r.status, [("Content-Type", "application/json")], body.encode()
        return None

    async def handle(self, ws, path=None):
        claims, query = self.admit(ws.path, ws.request_headers)
        who = claims["sub"][:8]
        if self.api_key is not None:
            log(f"session of {who}... — forwarding to the recognition service")
            await self.forward(ws, query)
            return
        params = urllib.parse.parse_qs(query)
        language = params.get("language", ["en"])[-1]
        if not (language == "en" or language.startswith("en-")):
            log(f"language {language} is not available offline — recognising English")
        log(f"session of {who}... — offline recognition")
        session = OfflineSession(ws, self, params.get("smart_format", ["false"])[-1] == "true")
        await session.run()

    # --- forwarding -----------------------------------------------------------------------
    async def forward(self, ws, query):
        url = f"{self.upstream}/v1/listen" + (f"?{query}" if query else "")
        try:
            upstream = await websockets.connect(url, extra_headers={"Authorization": f"Token {self.api_key}"},
                                                max_size=None, open_timeout=15, ping_interval=None)
        except websockets.exceptions.InvalidStatusCode as e:
            await self._upstream_failed(ws, f"it answered HTTP {e.status_code}")
            return
        except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException) as e:
            await self._upstream_failed(ws, type(e).__name__)
            return

        async def pump(source, target):
            async for message in source:
                await target.send(message)

        to_upstream = asyncio.create_task(pump(ws, upstream))
        to_client = asyncio.create_task(pump(upstream, ws))
        done, pending = await asyncio.wait({to_upstream, to_client}, return_when=asyncio.FIRST_COMPLETED)
        for task in pending:
            task.cancel()
        await asyncio.gather(*pending, return_exceptions=True)
        for task in done:
            task.exception()  # a closed connection ends a pump; nothing to report
        if to_client in done:
            code = upstream.close_code or 1011
            # 1005, 1006 and 1015 describe a close; they may not be sent in one.
            if code in (1005, 1006, 1015):
                code = 1011
            await ws.close(code, (upstream.close_reason or "")[:120])
        else:
            await upstream.close(1000)
        log("forwarded session ended")

    async def _upstream_failed(self, ws, why):
        # Not a 401 and no "auth" in the text: the user's token is fine, the client must not
        # treat this as a reason to renew it.
        log(f"the recognition service could not be reached — {why}")
        try:
            await ws.send(json.dumps({"type": "Error", "message": f"The recognition service could not be reached: {why}",
                                      "status": 502}))
            await ws.close(1011, "recognition service unavailable")
        except websockets.exceptions.ConnectionClosed:
            pass


class OfflineSession:
    """One connection recognised by PocketSphinx. Messages are handled strictly in arrival
    order by one task; the decoder runs on a worker thread meanwhile."""

    def __init__(self, ws, relay, smart):
        self.ws = ws
        self.relay = relay
        self.smart = smart
        self.request_id = str(uuid.uuid4())
        self.audio_hash = hashlib.sha256()
        self.pending = b""          # audio not yet decoded (under one piece, or an odd byte)
        self.audio_seconds = 0.0    # audio decoded so far
        self.utterance_start = 0.0  # where the current utterance began, in stream seconds
        self.decoder_start = 0.0    # where the decoder's utterance began: its word times count from here
        self.speech_heard = False   # the current utterance holds speech
        self.last_interim = 0.0
        self.recognizer = None

    async def run(self):
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue()

        async def read():
            try:
                async for message in self.ws:
                    await queue.put(message)
            except websockets.exceptions.ConnectionClosed:
                pass
            finally:
                await queue.put(None)

        reader = asyncio.create_task(read())
        self.recognizer = await self.relay.pool.acquire()
        try:
            while True:
                try:
                    message = await asyncio.wait_for(queue.get(), self.relay.idle_timeout)
                except asyncio.TimeoutError:
                    log("no audio or KeepAlive received — closing the session")
                    await self.ws.close(1011, f"no audio or KeepAlive received for {self.relay.idle_timeout:g} seconds")
                    break
                if message is None:
                    break
                if isinstance(message, bytes):
                    await self.audio(message)
                    continue
                if not await self.control(message):
                    break
        except websockets.exceptions.ConnectionClosed:
            pass
        finally:
            reader.cancel()
            await asyncio.gather(reader, return_exceptions=True)
            # A decoder goes back to the pool between utterances only.
            await loop.run_in_executor(self.relay.executor, self.recognizer.end)
            self.relay.pool.release(self.recognizer)
            log(f"session ended after {self.audio_seconds:.1f} s of audio")

    async def call(self, fn, *args):
        return await asyncio.get_running_loop().run_in_executor(self.relay.executor, fn, *args)

    async def audio(self, data):
        self.audio_hash.update(data)
        self.pending += data
        while len(self.pending) >= PIECE_BYTES:
            piece, self.pending = self.pending[:PIECE_BYTES], self.pending[PIECE_BYTES:]
            await self.decode(piece)

    async def decode(self, piece):
        if not self.recognizer.has_audio():
            self.utterance_start = self.decoder_start = self.audio_seconds
            self.speech_heard = False
            self.last_interim = self.audio_seconds
        in_speech = await self.call(self.recognizer.feed, piece)
        self.audio_seconds += len(piece) / BYTES_PER_SECOND
        if not in_speech:
            if self.speech_heard:
                await self.final(speech_final=True)  # a pause ends the utterance
            else:
                # Leading silence is not part of the utterance.
                self.utterance_start = self.last_interim = self.audio_seconds
            return
        self.speech_heard = True
        if self.audio_seconds - self.utterance_start >= MAX_UTTERANCE_SECONDS:
            await self.final(speech_final=False)
        elif self.audio_seconds - self.last_interim >= INTERIM_EVERY_SECONDS:
            self.last_interim = self.audio_seconds
            hypothesis = await self.call(self.recognizer.partial)
            if hypothesis.text:
                await self.send_results(hypothesis, is_final=False, speech_final=False, from_finalize=False)

    async def flush_pending(self):
        # Whole samples only: an odd trailing byte cannot be decoded.
        usable = len(self.pending) - len(self.pending) % 2
        if usable:
            piece, self.pending = self.pending[:usable], self.pending[usable:]
            in_speech = await self.call(self.recognizer.feed, piece)
            self.audio_seconds += usable / BYTES_PER_SECOND
            self.speech_heard = self.speech_heard or in_speech

    async def final(self, speech_final, from_finalize=False):
        hypothesis = await self.call(self.recognizer.end)
        self.speech_heard = False
        if hypothesis.text or from_finalize:
            await self.send_results(hypothesis, is_final=True, speech_final=speech_final,
                                    from_finalize=from_finalize)

    async def control(self, text):
        """Handles one text message; returns False once the session is over."""
        try:
            message = json.loads(text)
        except ValueError:
            message = None
        kind = message.get("type") if isinstance(message, dict) else None
        if kind == "KeepAlive":
            return True
        if kind == "Finalize":
            await self.flush_pending()
            await self.final(speech_final=True, from_finalize=True)
            return True
        if kind == "CloseStream":
            await self.flush_pending()
            if self.recognizer.has_audio():
                await self.final(speech_final=True)
            await self.ws.send(json.dumps(self.metadata()))
            await self.ws.close(1000)
            return False
        # Fixed texts: echoing the client's words could put "auth" into an error, which
        # clients read as a refused token.
        await self.ws.send(json.dumps({"type": "Error", "message": "Unrecognised control message", "status": 400}))
        return True

    async def send_results(self, hypothesis, is_final, speech_final, from_finalize):
        start = self.utterance_start
        text = smart_format(hypothesis.text, speech_final) if self.smart else hypothesis.text
        words = []
        for i, (word, begin, end, confidence) in enumerate(hypothesis.words):
            entry = {"word": word, "start": round(self.decoder_start + begin, 2),
                     "end": round(self.decoder_start + end, 2),
                     "confidence": round(confidence, 3)}
            if self.smart:
                entry["punctuated_word"] = smart_format(word, False) if i == 0 else ("I" if word == "i" else word)
            words.append(entry)
        await self.ws.send(json.dumps({
            "type": "Results", "channel_index": [0, 1],
            "duration": round(max(self.audio_seconds - start, 0.0), 3), "start": round(start, 3),
            "is_final": is_final, "speech_final": speech_final, "from_finalize": from_finalize,
            "channel": {"alternatives": [{"transcript": text, "confidence": round(hypothesis.confidence, 3),
                                          "words": words}]},
            "metadata": {"request_id": self.request_id, "model_info": MODEL_INFO, "model_uuid": MODEL_UUID},
        }))

    def metadata(self):
        return {
            "type": "Metadata", "transaction_key": "deprecated", "request_id": self.request_id,
            "sha256": self.audio_hash.hexdigest(),
            "created": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z"),
            "duration": round(self.audio_seconds, 3), "channels": 1,
            "models": [MODEL_UUID], "model_info": {MODEL_UUID: MODEL_INFO},
        }


async def serve(args):
    key = devtokens.load_key(args.key_file)
    api_key = os.environ.get("DEEPGRAM_API_KEY") or None
    upstream = upstream_base() if api_key else None
    executor = concurrent.futures.ThreadPoolExecutor(max_workers=2, thread_name_prefix="decoder")
    pool = recognizer.DecoderPool(executor)
    if api_key is None:
        await pool.preload()  # the first session should not wait for the model
    relay = Relay(key, pool, executor, args.idle_timeout, api_key, upstream, args.update_version)
    stop = asyncio.get_running_loop().create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    async def bind(port):
        return await websockets.serve(relay.handle, "127.0.0.1", port, process_request=relay.process_request,
                                      max_size=4 * 1024 * 1024)

    try:
        server = await bind(args.port)
    except OSError as e:
        if not args.fallback_port or args.port == 0 or e.errno != errno.EADDRINUSE:
            raise
        server = await bind(0)
    async with server:
        port = next(iter(server.sockets)).getsockname()[1]
        print(f"PORT {port}", flush=True)
        log(f"listening on ws://127.0.0.1:{port}/ws — "
            + ("forwarding to the recognition service" if api_key else "offline recognition with PocketSphinx"))
        await stop
    executor.shutdown(wait=False, cancel_futures=True)


def main():
    parser = argparse.ArgumentParser(description="Parlovo development relay (loopback only)")
    parser.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--fallback-port", action="store_true", help="when --port is taken, listen on a free one")
    parser.add_argument("--key-file", required=True, help="the auth server's signing key file")
    parser.add_argument("--update-version", help=f"serve an update feed at {UPDATE_FEED_PATH} naming this version")
    parser.add_argument("--idle-timeout", type=float, default=10.0,
                        help="seconds without audio or KeepAlive before a session is closed")
    args = parser.parse_args()
    try:
        asyncio.run(serve(args))
    except (OSError, ValueError, RuntimeError) as e:
        log(f"cannot start — {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
