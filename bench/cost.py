"""What the demo cabinet costs a panel while it stores dough with one browser watching."""

import asyncio
import json
import os
import time
import urllib.request
from pathlib import Path

import websockets
from morva import PORT, TERMINATOR, URL, Client, Service, eventually


def answers():
    try:
        return urllib.request.urlopen(URL).read()
    except OSError:
        return False


def processor_seconds():
    tasks = Path(f"/proc/{service.process.pid}/task").iterdir()
    return sum(int((task / "schedstat").read_text().split()[0]) for task in tasks) / 1e9


def footprint():
    time.sleep(1)
    return service.status("VmRSS") / 1024, len(os.listdir(f"/proc/{service.process.pid}/fd"))


async def visit(count):
    calls = [("Init", [{}]), ("StreamValues", []), ("StreamObjects", []), ("StreamEvents", [0]), ("Id", [])]
    text = "".join(json.dumps({"t": "do", "p": {"m": method, "id": number, "a": arguments}}) + TERMINATOR
                   for number, (method, arguments) in enumerate(calls, 1))
    for _ in range(count):
        async with websockets.connect(f"ws://127.0.0.1:{PORT}/ws") as socket:
            await socket.send(text)
            while f'"done","id":{len(calls)}' not in await socket.recv():
                pass


service = Service().as_demo()
began = time.perf_counter()
service.spawn()
eventually(answers)
print(f"first HTTP answer: {(time.perf_counter() - began) * 1e3:.0f} ms after the start (target: 300)")

browser = Client()
browser.init()
for stream in ("StreamValues", "StreamObjects", "TimerStream"):
    browser.stream(stream)
time.sleep(5)
began, used = time.perf_counter(), processor_seconds()
time.sleep(60)
share = (processor_seconds() - used) / (time.perf_counter() - began)
print(f"storing, one browser: {footprint()[0]:.1f} MB resident, {service.status('Threads')} threads, "
      f"{share:.2%} of a core (targets: 30, 24 and 1%)")

asyncio.run(visit(1000))  # until the debug log's ring and the allocator's free lists are full
before = footprint()
asyncio.run(visit(10000))
after = footprint()
print(f"10,000 connections: {after[0] - before[0]:+.2f} MB, {after[1] - before[1]:+} descriptors (target: no growth)")
service.stop()
