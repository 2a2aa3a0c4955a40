#!/usr/bin/python3
"""A relay that floods: on each connection it sends COUNT recognition results of about
SIZE bytes each, as fast as the connection takes them, every second one final, then
keeps the connection open reading what comes. Prints "URL ws://127.0.0.1:PORT" once
listening and "SENT N" after each connection's flood. Runs until SIGTERM.

  flooding_relay.py COUNT SIZE
"""
import asyncio
import json
import signal
import sys

import websockets


async def main():
    count, size = int(sys.argv[1]), int(sys.argv[2])
    word = "flood "
    text = (word * (size // len(word)))[:size]

    async def flood(connection, path=None):
        sent = 0
        try:
            for i in range(count):
                await connection.send(json.dumps({
                    "type": "Results", "is_final": i % 2 == 1, "speech_final": False,
                    "start": float(i), "duration": 1.0,
                    "channel": {"alternatives": [{"transcript": text, "confidence": 0.9}]}}))
                sent += 1
            print(f"SENT {sent}", flush=True)
            async for _ in connection:
                pass
        except websockets.ConnectionClosed:
            print(f"SENT {sent} (closed)", flush=True)

    stop = asyncio.get_running_loop().create_future()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set_result, None)
    async with websockets.serve(flood, "127.0.0.1", 0, max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"URL ws://127.0.0.1:{port}", flush=True)
        await stop


asyncio.run(main())
