"""What the way through the dispatcher adds to a round trip."""

import asyncio
import json
import statistics
import time

import websockets
from morva import PORT, TERMINATOR, Service


async def medians():
    messages = {"ping": {"t": "ping"}, "Id": {"t": "do", "p": {"m": "Id", "id": 1}}}
    seconds = {name: [] for name in messages}
    async with websockets.connect(f"ws://127.0.0.1:{PORT}/ws") as socket:
        for _ in range(5000):
            for name, message in messages.items():
                text = json.dumps(message) + TERMINATOR
                began = time.perf_counter()
                await socket.send(text)
                while "Heartbeat" in await socket.recv():
                    pass
                seconds[name].append(time.perf_counter() - began)
    return [statistics.median(seconds[name]) * 1e6 for name in messages]


service = Service().start()
ping, call = asyncio.run(medians())
service.stop()
print(f'median round trip: "ping" {ping:.0f} µs, "Id" {call:.0f} µs, {call / ping:.2f} times (target: at most 2)')
