"""What a storm of general-settings saves costs the browsers beside it, against the control tick's budget of 100 ms."""

import asyncio
import json
import time

import websockets
from morva import PORT, TERMINATOR, Client, Service

SECONDS = 30
STORMERS = 5
STREAMERS = 50
TICK_MS = 100


async def storm(stormers):
    """Returns the longest silence of a streamer's values, the slowest answer to a streamer and the saves answered."""
    url = f"ws://127.0.0.1:{PORT}/ws"
    ends = time.monotonic() + SECONDS
    silence, slowest, saved = 0.0, 0.0, 0

    def call(method, call_id, *arguments):
        return json.dumps({"t": "do", "p": {"m": method, "id": call_id, "a": list(arguments)}}) + TERMINATOR

    async def streamer():
        nonlocal silence, slowest
        async with websockets.connect(url, max_size=None, ping_interval=None) as socket:
            await socket.send(call("Init", 1, {}) + call("StreamValues", 2))
            asked, last_item, number = None, None, 2
            while time.monotonic() < ends:
                if asked is None:
                    number += 1
                    await socket.send(call("Id", number))
                    asked = time.monotonic()
                try:
                    frame = await asyncio.wait_for(socket.recv(), 0.5)
                except asyncio.TimeoutError:
                    continue
                now = time.monotonic()
                if '"t":"s","id":2,' in frame:
                    if last_item is not None:
                        silence = max(silence, now - last_item)
                    last_item = now
                elif f'"t":"done","id":{number},' in frame:
                    slowest = max(slowest, now - asked)
                    await asyncio.sleep(0.2)
                    asked = None

    async def stormer(number):
        nonlocal saved
        async with websockets.connect(url, max_size=None, ping_interval=None) as socket:
            await socket.send(call("Init", 1, {}))
            sent = 1
            while time.monotonic() < ends:
                batch = [call("Save", sent + n, "general", {"general": {"name": f"Storm {number}.{sent + n}"}})
                         for n in range(1, 21)]
                sent += len(batch)
                await socket.send("".join(batch))
                while f'"t":"done","id":{sent}}}' not in await socket.recv():
                    pass
                saved += len(batch)

    watchers = [asyncio.create_task(streamer()) for _ in range(STREAMERS)]
    await asyncio.sleep(2)
    await asyncio.gather(*[stormer(n) for n in range(stormers)], *watchers)
    return silence, slowest, saved


service = Service().as_demo().start()
Client().init()
time.sleep(2)
quiet_silence, quiet_slowest, _ = asyncio.run(storm(0))
silence, slowest, saved = asyncio.run(storm(STORMERS))
service.stop()
print(f"general saves, {STORMERS} clients beside {STREAMERS} streaming browsers: {saved / SECONDS:.0f} saves/s; "
      f"longest silence of a stream {silence * 1e3:.0f} ms (without the storm {quiet_silence * 1e3:.0f} ms), "
      f"slowest answer {slowest * 1e3:.0f} ms (without {quiet_slowest * 1e3:.0f} ms); "
      f"target: both within the control tick's {TICK_MS} ms of their figure without the storm")
