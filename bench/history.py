"""Graphs, exports and live values on a cabinet with 100 days of records."""

import asyncio
import json
import multiprocessing
import statistics
import time
import urllib.request
from pathlib import Path

import websockets
from morva import PORT, TERMINATOR, URL, Client, Service
from records import DAY, fill_history


def seconds_of(work):
    began = time.perf_counter()
    work()
    return time.perf_counter() - began


def download(query=""):
    with urllib.request.urlopen(f"{URL}/cmd/download-graph?{query}") as answer:
        answer.read()


def percentile99(samples):
    return statistics.quantiles(samples, n=100)[98]


def call(method, *arguments):
    return json.dumps({"t": "do", "p": {"m": method, "id": 1, "a": arguments}}) + TERMINATOR


async def spread_seconds():
    """From sending a value until the last of 50 browsers has it; and how long a job waits for the dispatcher."""
    baker, *watchers = [await websockets.connect(f"ws://127.0.0.1:{PORT}/ws") for _ in range(51)]

    async def see(socket, text):
        while text not in await socket.recv():
            pass

    for watcher in watchers:
        await watcher.send(call("StreamValues"))
        await see(watcher, "set.MODE")
    spreads, waits = [], []
    for step in range(1000):
        began = time.perf_counter()
        await baker.send(call("SetValue", "set.proofing.T", 20 + step % 2))
        await see(baker, "done")
        waits.append(time.perf_counter() - began)
        for watcher in watchers:
            await see(watcher, '"set.proofing.T"')
        spreads.append(time.perf_counter() - began)
        await asyncio.sleep(0.003)
    return spreads, waits


service = Service().as_demo().start("-debug=false")
service.stop()
fill_history(service.data / "morva.db")
service.start("-debug=false")
client = Client()
client.init()


def read_graph(reader=client):
    reader.call("ReadGraphDays", 2, 2, False, int(time.time()) // DAY - 33, 32, [])


print(f"32 days of graph, level 2: {statistics.median(seconds_of(read_graph) for _ in range(9)) * 1e3:.0f} ms (target: 50)")
for name, query in [("100-day export", ""), ("100-day export, merged", "merge=1")]:
    Path(f"/proc/{service.process.pid}/clear_refs").write_text("5")  # resets the peak
    before = service.status("VmRSS")
    seconds = seconds_of(lambda: download(query))
    print(f"{name}: {seconds:.2f} s, {(service.status('VmHWM') - before) / 1024:.1f} MB extra (targets: 1.5 and 16)")


def keep_reading():
    reader = Client()
    while True:
        read_graph(reader)


def keep_downloading():
    while True:
        download()


# In processes of their own: as threads they would delay the measuring client, not the service.
load = [multiprocessing.Process(target=work) for work in (keep_reading, keep_downloading)]
for process in load:
    process.start()
spreads, waits = asyncio.run(spread_seconds())
for process in load:
    process.kill()
service.stop()
print(f"during graph reads and exports, a value reaches 50 browsers in {percentile99(spreads) * 1e3:.1f} ms, p99 (target: 20)")
print(f"meanwhile a job, as the control tick is one, is through the dispatcher in {percentile99(waits) * 1e3:.1f} ms, p99 (target: 10)")
