"""The development relay over a real WebSocket: speech made by flite gives interim and final
results of the service's shape; Finalize, CloseStream and KeepAlive; refused handshakes."""
import asyncio
import json
import os
import shutil
import tempfile
import time
import unittest

import websockets
import websockets.exceptions

import harness

harness.skip_outside_test_env()
import devtokens  # noqa: E402

services = None
speech = None
folder = None
RESULT_WAIT_SECONDS = 120  # a deadline against hanging, never a measure: the machine may be busy


def setUpModule():
    global services, speech, folder
    folder = tempfile.mkdtemp(prefix="relay-test-")
    _, speech = harness.spoken_pcm(harness.SENTENCE, folder)
    services = harness.DevServices()


def tearDownModule():
    services.stop()
    shutil.rmtree(folder, ignore_errors=True)


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, RESULT_WAIT_SECONDS))


def connect(token, url=None):
    return websockets.connect(url or services.relay_url(), extra_headers={"Authorization": token}, max_size=None)


async def send_speech(ws):
    for i in range(0, len(speech), 3200):  # 100 ms per message, as the program sends them
        await ws.send(speech[i:i + 3200])


async def receive_all(ws):
    messages = [json.loads(m) async for m in ws]
    return messages, ws.close_code


def transcript(message):
    return message["channel"]["alternatives"][0]["transcript"]


def finals(messages):
    return " ".join(transcript(m) for m in messages if m["type"] == "Results" and m["is_final"])


class Streaming(unittest.TestCase):
    def test_speech_gives_interim_then_final_results_then_metadata_and_a_normal_close(self):
        token = services.sign_in()["access_token"]

        async def dictate():
            async with connect(f"Bearer {token}") as ws:
                await send_speech(ws)
                await ws.send(json.dumps({"type": "CloseStream"}))
                return await receive_all(ws)

        messages, close_code = run(dictate())

        results = [m for m in messages if m["type"] == "Results"]
        interims = [transcript(m) for m in results if not m["is_final"]]
        self.assertTrue(any(interims), messages)
        self.assertTrue(harness.loosely_matches(finals(messages), harness.SENTENCE), finals(messages))
        for m in results:
            self.assertIsInstance(transcript(m), str)
            self.assertIsInstance(m["speech_final"], bool)
            self.assertIs(m["from_finalize"], False)
        self.assertEqual(messages[-1]["type"], "Metadata")
        self.assertEqual(messages[-1]["duration"], round(len(speech) / 32000, 3))
        self.assertEqual(close_code, 1000)

    def test_a_pause_ends_an_utterance_with_a_final_result(self):
        token = services.sign_in()["access_token"]
        pause = bytes(32000 * 3 // 2)  # 1.5 s of silence

        async def dictate():
            async with connect(f"Bearer {token}") as ws:
                await send_speech(ws)
                await ws.send(pause)
                await send_speech(ws)
                await ws.send(json.dumps({"type": "CloseStream"}))
                return await receive_all(ws)

        messages, _ = run(dictate())

        utterances = [transcript(m) for m in messages if m["type"] == "Results" and m["speech_final"]]
        self.assertGreaterEqual(len(utterances), 2, messages)
        self.assertTrue(harness.loosely_matches(utterances[-1], harness.SENTENCE), utterances)

    def test_finalize_sends_the_remaining_results_and_keeps_the_connection_open(self):
        token = services.sign_in()["access_token"]

        async def dictate():
            async with connect(f"Bearer {token}") as ws:
                await send_speech(ws)
                await ws.send(json.dumps({"type": "Finalize"}))
                before = []
                while not before or not before[-1].get("from_finalize"):
                    before.append(json.loads(await ws.recv()))
                await ws.send(json.dumps({"type": "KeepAlive"}))
                await ws.send(json.dumps({"type": "CloseStream"}))
                after, close_code = await receive_all(ws)
                return before, after, close_code

        before, after, close_code = run(dictate())

        self.assertIs(before[-1]["is_final"], True)
        self.assertTrue(harness.loosely_matches(finals(before), harness.SENTENCE), finals(before))
        self.assertEqual([m["type"] for m in after], ["Metadata"])  # nothing left after Finalize
        self.assertEqual(close_code, 1000)

    def test_an_unknown_control_message_is_answered_with_an_error_and_the_session_goes_on(self):
        token = services.sign_in()["access_token"]

        async def talk():
            async with connect(f"Bearer {token}") as ws:
                await ws.send(json.dumps({"type": "Authorize"}))
                await ws.send("not json")
                errors = [json.loads(await ws.recv()), json.loads(await ws.recv())]
                await ws.send(json.dumps({"type": "CloseStream"}))
                rest, close_code = await receive_all(ws)
                return errors, rest, close_code

        errors, rest, close_code = run(talk())

        for error in errors:
            self.assertEqual(error["type"], "Error")
            self.assertNotIn("auth", error["message"].lower())  # a client would renew its token
        self.assertEqual(([m["type"] for m in rest], close_code), (["Metadata"], 1000))


class Handshake(unittest.TestCase):
    def test_refused_handshakes_answer_an_http_status(self):
        key = devtokens.load_key(os.path.join(services.state_dir, "signing.key"))
        good = services.sign_in()["access_token"]
        now = int(time.time())
        claims = {"sub": "u", "email": "demo@parlovo.test", "role": "authenticated", "exp": now + 600}
        cases = [
            ("no token", "", None, 401),
            ("not a token", "Bearer junk", None, 401),
            ("signed with another key", "Bearer " + devtokens.sign(claims, b"x" * 32), None, 401),
            ("expired", "Bearer " + devtokens.sign({**claims, "exp": now - 1}, key), None, 401),
            ("the anonymous key", "Bearer " + services.settings["authAnonKey"], None, 401),
            ("the direct route's scheme", "Token " + good, None, 401),
            ("another route", "Bearer " + good, services.relay_url(path="/v1/listen"), 404),
            ("another sample rate", "Bearer " + good,
             services.relay_url(harness.QUERY.replace("sample_rate=16000", "sample_rate=44100")), 400),
        ]
        for name, authorization, url, status in cases:
            with self.subTest(name):
                async def attempt():
                    async with connect(authorization, url):
                        pass

                with self.assertRaises(websockets.exceptions.InvalidStatusCode) as refused:
                    run(attempt())
                self.assertEqual(refused.exception.status_code, status)


if __name__ == "__main__":
    unittest.main(verbosity=2)
