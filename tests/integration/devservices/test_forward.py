"""The relay with a recognition-service key: it forwards each admitted connection to the
service (here a loopback stand-in that records what it receives) and passes messages both ways."""
import asyncio
import http
import json
import threading
import unittest

import websockets
import websockets.exceptions

import harness

harness.skip_outside_test_env()

SERVICE_KEY = "test-service-key"
RESULT = {"type": "Results", "is_final": True, "speech_final": True,
          "channel": {"alternatives": [{"transcript": "forwarded words"}]}}
METADATA = {"type": "Metadata", "request_id": "r1"}


class StandInService:
    """A recognition service on loopback: accepts only "Token <SERVICE_KEY>", records each
    connection's path, header and messages, and answers CloseStream with a result, metadata
    and a normal close."""

    def __init__(self):
        self.connections = []
        self.loop = asyncio.new_event_loop()
        started = threading.Event()
        threading.Thread(target=self._run, args=(started,), daemon=True).start()
        started.wait(30)

    def _run(self, started):
        asyncio.set_event_loop(self.loop)

        async def check(path, headers):
            if headers.get("Authorization") != f"Token {SERVICE_KEY}":
                return http.HTTPStatus.UNAUTHORIZED, [], b"{}"
            return None

        async def handle(ws, path=None):
            record = {"path": ws.path, "authorization": ws.request_headers.get("Authorization"), "messages": []}
            self.connections.append(record)
            async for message in ws:
                record["messages"].append(message)
                if message == json.dumps({"type": "CloseStream"}):
                    await ws.send(json.dumps(RESULT))
                    await ws.send(json.dumps(METADATA))
                    await ws.close(1000)

        async def main():
            self.server = await websockets.serve(handle, "127.0.0.1", 0, process_request=check)
            self.port = next(iter(self.server.sockets)).getsockname()[1]
            started.set()
            await asyncio.Future()

        self.loop.run_until_complete(main())


stand_in = None


def setUpModule():
    global stand_in
    stand_in = StandInService()


def start_relay(service_key):
    return harness.DevServices(extra_env={"DEEPGRAM_API_KEY": service_key,
                                          "DEEPGRAM_URL": f"ws://127.0.0.1:{stand_in.port}"})


async def session(services, token, outgoing):
    async with websockets.connect(services.relay_url(), extra_headers={"Authorization": f"Bearer {token}"}) as ws:
        for message in outgoing:
            await ws.send(message)
        received = []
        try:
            async for message in ws:
                received.append(json.loads(message))
        except websockets.exceptions.ConnectionClosedError:
            pass  # an abnormal close: its code is what the test reads
        return received, ws.close_code


class Forwarding(unittest.TestCase):
    def test_messages_pass_both_ways_with_the_service_key_and_the_same_query(self):
        services = start_relay(SERVICE_KEY)
        try:
            before = len(stand_in.connections)
            outgoing = [b"\x01\x00" * 800, b"\x02\x00" * 800, json.dumps({"type": "KeepAlive"}),
                        json.dumps({"type": "CloseStream"})]

            received, close_code = asyncio.run(asyncio.wait_for(
                session(services, services.sign_in()["access_token"], outgoing), 60))

            self.assertEqual((received, close_code), ([RESULT, METADATA], 1000))
            record = stand_in.connections[before]
            self.assertEqual(record["path"], "/v1/listen?" + harness.QUERY)
            self.assertEqual(record["authorization"], f"Token {SERVICE_KEY}")
            self.assertEqual(record["messages"], outgoing)
        finally:
            services.stop()

    def test_a_refused_user_token_never_reaches_the_service(self):
        services = start_relay(SERVICE_KEY)
        try:
            before = len(stand_in.connections)
            with self.assertRaises(websockets.exceptions.InvalidStatusCode) as refused:
                asyncio.run(asyncio.wait_for(session(services, "junk", []), 60))
            self.assertEqual((refused.exception.status_code, len(stand_in.connections)), (401, before))
        finally:
            services.stop()

    def test_a_service_that_refuses_the_relay_gives_an_error_that_is_not_an_auth_error(self):
        services = start_relay("wrong-key")
        try:
            received, close_code = asyncio.run(asyncio.wait_for(
                session(services, services.sign_in()["access_token"], []), 60))

            self.assertEqual([m["type"] for m in received], ["Error"])
            self.assertEqual(received[0]["status"], 502)
            self.assertNotIn("auth", received[0]["message"].lower())
            self.assertEqual(close_code, 1011)
        finally:
            services.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
