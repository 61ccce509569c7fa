"""What a crowd of clients, or a rude one, may cost the cabinet: its descriptors, its memory and the others' answers.

Every load here goes to the sandbox's loopback only, and each is bounded in count and in time.
"""

import asyncio
import io
import itertools
import json
import multiprocessing
import os
import re
import resource
import select
import socket
import subprocess
import threading
import time
import urllib.request
import zipfile
from pathlib import Path

import pytest
import websockets
from equipment import REAL_PORTS, QuodraBus, mapping, wire
from morva import BUILD, PORT, REPOSITORY, TERMINATOR, URL, Client, eventually, lan_address
from peer import Peer, sh

STORAGE = 1
MODBUS_PORT = 502
CROWD = 1100
MISSING_PROGRAM_ALARMS = {903, 904, 905}
NO_VALUE = -1e9
# A neighbour's crowd runs in a process of its own; a thread of the test's would hold the others' clients up.
FORK = multiprocessing.get_context("fork")
OPEN_TO_THE_LAN = "web = true\nmodbus = true\n"
# A sanitizer's allocator holds freed memory back, so the program's own use shows only in a plain build.
PLAIN_BUILD = not any(hook in (BUILD / "bin/morva").read_bytes() for hook in (b"__asan_init", b"__tsan_init"))


def unit_descriptor_limit():
    """What the unit file gives the program; systemd's default without it."""
    found = re.search(r"^LimitNOFILE=(\d+)$", (REPOSITORY / "deploy/morva.service").read_text(), re.MULTILINE)
    return int(found[1]) if found else 1024


@pytest.fixture
def cabinet(service):
    """The demo cabinet storing dough, under the unit file's limit of descriptors, and a browser at its screen."""
    limit = unit_descriptor_limit()
    service.emulator = ["prlimit", f"--nofile={limit}:{limit}"]
    service.as_demo().write("data/firewall.toml", OPEN_TO_THE_LAN)
    service.start()
    browser = Client()
    browser.init()
    browser.wait_for_value("set.MODE", STORAGE)
    # The demo's program stores at 2 °C, which the engine takes up at its first ticks.
    browser.wait_for_value("sys.eff_tset", 2)
    # Room for the test's own side of the crowd.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return service, browser


def descriptors(service):
    return len(os.listdir(f"/proc/{service.process.pid}/fd"))


def resident_mib(service):
    return service.status("VmRSS") / 1024


def memory_comes_back(service, before):
    if PLAIN_BUILD:
        eventually(lambda: resident_mib(service) < before + 8, "the memory to come back")


def stores_dough(browser):
    """In storage mode on its program, aiming at a set point, without a missing-program alarm."""
    values = browser.values()
    alarms = {alarm["code"] for alarm in browser.call("GetActiveAlarms") or []}
    return (values["set.MODE"] == STORAGE and values["sys.eff_tset"] > NO_VALUE
            and browser.call("GetRunningProgram", "storage")["slot"] == "S1" and not alarms & MISSING_PROGRAM_ALARMS)


def page_answers():
    with urllib.request.urlopen(URL + "/", timeout=30) as page:
        return page.status == 200


def test_idle_crowds_on_the_modbus_and_web_ports_cost_neither_the_page_nor_the_control(cabinet):
    service, browser = cabinet
    crowd = []
    try:
        for port in [MODBUS_PORT, PORT]:
            for _ in range(CROWD):
                crowd.append(socket.create_connection(("127.0.0.1", port)))
        service.wait_for_log("Modbus TCP clients are crowding, the latest from 127.0.0.1")

        assert page_answers()
        assert Client().call("Id") > 0
        browser.call("Save", "general", {"general": {"name": "Crowded"}})
        assert stores_dough(browser)
        held = descriptors(service)
        print(f"crowd: {held} descriptors held")
        assert held < unit_descriptor_limit() / 2
    finally:
        for peer in crowd:
            peer.close()
    assert stores_dough(browser)
    assert browser.call("Load", "general")["general"]["name"] == "Crowded"


async def storm(call, seconds, stormers=5, streamers=50, answered=False):
    """Stormers send call(stormer, n) as fast as they can, and call(stormer, None) last, while streamers follow the
    values and call now and then. With `answered` a stormer waits for the answers to a batch before it sends the next.
    Returns the slowest answer to a streamer, in seconds, and how many calls the stormers sent."""
    url = f"ws://127.0.0.1:{PORT}/ws"
    ends = time.monotonic() + seconds
    slowest = 0.0
    sets = 0

    async def streamer():
        nonlocal slowest
        async with websockets.connect(url, max_size=None, ping_interval=None) as socket:
            await socket.send(json.dumps({"t": "do", "p": {"m": "StreamValues", "id": 1}}) + TERMINATOR)
            asked, call = None, 1
            while time.monotonic() < ends:
                if asked is None:
                    call += 1
                    await socket.send(json.dumps({"t": "do", "p": {"m": "Id", "id": call}}) + TERMINATOR)
                    asked = time.monotonic()
                try:
                    frame = await asyncio.wait_for(socket.recv(), 0.5)
                except asyncio.TimeoutError:
                    continue
                if f'"t":"done","id":{call},' in frame:
                    slowest = max(slowest, time.monotonic() - asked)
                    await asyncio.sleep(0.2)
                    asked = None

    async def stormer(offset):
        nonlocal sets
        async with websockets.connect(url, max_size=None, ping_interval=None) as socket:
            batch = [json.dumps({"t": "do", "p": {"m": call(offset, n)[0], "id": n + 1, "a": call(offset, n)[1:]}})
                     + TERMINATOR for n in range(100)]
            last_answered = asyncio.Event()

            async def drain():
                async for frame in socket:
                    if f'"t":"done","id":{len(batch)}' in frame:
                        last_answered.set()

            reading = asyncio.create_task(drain())
            while time.monotonic() < ends:
                last_answered.clear()
                await socket.send("".join(batch))
                sets += len(batch)
                if answered:
                    await last_answered.wait()
            method, *arguments = call(offset, None)
            await socket.send(json.dumps({"t": "do", "p": {"m": method, "a": arguments}}) + TERMINATOR)
            reading.cancel()

    watchers = [asyncio.create_task(streamer()) for _ in range(streamers)]
    await asyncio.sleep(2)
    await asyncio.gather(*[stormer(offset) for offset in range(stormers)], *watchers)
    return slowest, sets


# A sanitizer build takes the stormers' calls several times slower than they come, so that its backlog outlasts the
# patience of the checks that follow the storm; what the storm shows is the plain build's.
@pytest.mark.skipif(not PLAIN_BUILD, reason="a sanitizer build is too slow to meet a storm")
def test_a_storm_of_calls_holds_up_no_other_client_and_leaves_no_memory_behind(cabinet):
    service, browser = cabinet
    set_point = browser.values()["sys.eff_tset"]
    before = resident_mib(service)
    peak = [before]
    sampling = threading.Event()

    def sample():
        while not sampling.wait(0.2):
            peak[0] = max(peak[0], resident_mib(service))

    def set_storage_point(stormer, n):
        return ["SetValue", "set.storage.T", set_point if n is None else set_point + stormer / 10 + n % 2 / 2]

    threading.Thread(target=sample, daemon=True).start()
    slowest, sets = asyncio.run(storm(set_storage_point, seconds=15))
    sampling.set()
    print(f"storm: {sets} calls sent, slowest answer {slowest:.3f} s, resident {before:.1f} -> {peak[0]:.1f} MiB")

    # A storm once held the others' answers for 11 s and more.
    assert sets > 10000 and slowest < 3
    browser.wait_for_value("sys.eff_tset", set_point)
    assert stores_dough(browser)
    memory_comes_back(service, before)


@pytest.mark.skipif(not PLAIN_BUILD, reason="a sanitizer build is too slow to meet a storm")
def test_a_storm_of_settings_saves_holds_up_no_other_client_and_tells_the_others_the_last(cabinet):
    service, browser = cabinet
    other = Client()
    other.init()

    def name_the_unit(stormer, n):
        return ["Save", "general", {"general": {"name": "Calm" if n is None else f"Storm {stormer}.{n}"}}]

    began = time.monotonic()
    slowest, saves = asyncio.run(storm(name_the_unit, seconds=15, answered=True))
    names = []

    def told_the_last():
        names.extend(packet["config"]["general"]["name"] for packet in other.pushes("InitData").drain())
        return names and names[-1] == "Calm"

    eventually(told_the_last, "the other browser to be told the last save")
    seconds = time.monotonic() - began
    print(f"save storm: {saves} saves taken within {seconds:.1f} s, slowest answer to another {slowest:.3f} s, "
          f"{len(names)} start packets to another")

    # Each save once cost the dispatcher a read of every program file and a start packet for each browser.
    assert saves > 10000 and slowest < 3
    assert len(names) <= seconds * 4 + 2
    assert browser.call("Load", "general")["general"]["name"] == "Calm"
    assert stores_dough(browser)


def test_huge_log_lines_leave_no_memory_behind(cabinet):
    service, browser = cabinet
    before = resident_mib(service)
    line = "x" * 250_000
    for _ in range(CROWD):
        browser.notify("Log", line)
    debug = browser.stream("StreamDebugLog")
    lines = debug.next()
    assert sum(map(len, lines)) <= 1 << 20 and lines[-1].endswith("x…")
    print(f"log: resident {before:.1f} -> {resident_mib(service):.1f} MiB")
    memory_comes_back(service, before)


def form(size, headers=b"", name=b"mine.zip"):
    """The request up to the content of a form whose "backup" field holds `size` bytes, and what follows that."""
    part = b'--b0undary\r\nContent-Disposition: form-data; name="backup"; filename="' + name + b'"\r\n\r\n'
    tail = b"\r\n--b0undary--\r\n"
    head = (b"POST /cmd/upload-backup HTTP/1.1\r\nHost: panel\r\nContent-Type: multipart/form-data; boundary=b0undary\r\n"
            + headers + f"Content-Length: {len(part) + size + len(tail)}\r\n\r\n".encode())
    return head + part, tail


def neighbour(number):
    """An address of this machine from which a client counts as another machine on the network."""
    address = f"192.0.2.{number}"
    subprocess.run(["ip", "address", "replace", f"{address}/32", "dev", "lo"], check=True)
    return address


def connect(source):
    """To the web port, from the panel itself or, with a neighbour's address, as that neighbour."""
    if source is None:
        return socket.create_connection(("127.0.0.1", PORT))
    return socket.create_connection((source, PORT), source_address=(source, 0))


def answer_of(peer):
    """The status and the text of an answer, or none when the connection was cut."""
    reply = b""
    while chunk := peer.recv(65536):
        reply += chunk
    if not reply:
        return None, ""
    head, _, body = reply.partition(b"\r\n\r\n")
    return int(head.split()[1]), body.decode().strip()


def upload(size, source=None, content=None, headers=b""):
    head, tail = form(size if content is None else len(content), headers)
    with connect(source) as peer:
        peer.sendall(head)
        try:
            if content is not None:
                peer.sendall(content)
            for start in range(0, size if content is None else 0, 1 << 20):
                peer.sendall(bytes(min(1 << 20, size - start)))
            peer.sendall(tail)
        except ConnectionError:
            pass
        try:
            return answer_of(peer)
        except ConnectionError:
            return None, ""


def trickle(seconds, source=None, every=1.0, piece=b"x", until=None):
    """An upload that sends a piece every so often until it is answered or cut off, or the time is up."""
    head, _ = form(10 << 20)
    with connect(source) as peer:
        peer.sendall(head)
        for _ in range(int(seconds / every)):
            if until and until.is_set():
                return None, ""
            if select.select([peer], [], [], every)[0]:
                break
            try:
                peer.sendall(piece)
            except ConnectionError:
                break
        try:
            return answer_of(peer)
        except ConnectionError:
            return None, ""


def test_uploads_neither_hold_the_transfers_nor_fill_the_card(service):
    uploads = Path("/tmp/morva-uploads")
    uploads.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=400m", "tmpfs", uploads], check=True)
    service.as_demo().start()

    # Two uploads that trickle: the first takes one transfer thread until it is found too slow, the second none.
    trickles = [{}, {}]
    threads = [threading.Thread(target=lambda result=result: result.update(answer=trickle(60))) for result in trickles]
    for thread in threads:
        thread.start()
        time.sleep(0.5)
    for _ in range(3):
        with urllib.request.urlopen(f"{URL}/cmd/download-graph?days=1", timeout=10) as graph:
            assert graph.status == 200 and graph.read()[:2] == b"PK"
    for thread in threads:
        thread.join()
    # An address's newer upload takes the place of its older one.
    assert trickles[0]["answer"] == (503, "Another backup upload has taken the place of this one")
    assert trickles[1]["answer"][0] in (None, 408)
    service.wait_for_log("Failed to take an uploaded backup: the client sends too slowly")

    # The folder holds about one archive, and the card keeps room for the database beside it. What the panel has
    # waiting is no neighbour's to take.
    assert upload(300 << 20)[0] == 200
    lan = neighbour(7)
    status, text = upload(150 << 20, lan)
    assert status == 507 and re.fullmatch(r"Not enough free space for this upload: (99|100) MiB free", text)
    assert upload(250 << 20, lan) == (507, "No room for this upload: earlier uploads of 300 MiB wait to be restored"
                                           " (at most 512 MiB)")
    assert len(os.listdir(uploads)) == 1
    with Client() as client:
        assert len(client.call("GetAvailableBackups", "upload")) == 1


NEIGHBOUR, BROWSER, MASTER = "192.0.2.66", "192.0.2.20", "192.0.2.10"
COMPRESSOR = 1


def neighbours(*addresses):
    """Other machines on the panel's network, as addresses of this one that are no loopback ones."""
    panel = lan_address()
    for address in addresses:
        subprocess.run(["ip", "address", "replace", f"{address}/32", "dev", "lo"], check=True)
    return panel


def from_address(address, panel, port):
    """A connection to the panel from that address; None when the panel refuses or closes it at once."""
    peer = socket.socket()
    peer.bind((address, 0))
    peer.settimeout(10)
    try:
        peer.connect((panel, port))
    except OSError:
        peer.close()
        return None
    return peer


class WebSocketCrowd:
    """Opens WebSockets from the addresses in turn, each answering pings and reading what comes, and holds them until
    closed."""

    def __init__(self, addresses, panel, count):
        self.held = 0
        self.refused = 0
        self._opened = threading.Event()
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_until_complete,
                                        args=[self._hold(addresses, panel, count)], daemon=True)
        self._thread.start()
        assert self._opened.wait(300), "the crowd has not opened its sockets"

    async def _hold(self, addresses, panel, count):
        self._done = asyncio.Event()
        sockets = []
        host = f"[{panel}]" if ":" in panel else panel

        async def open_one(address):
            try:
                peer = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET)
                peer.bind((address, 0))
                peer.setblocking(False)
                await self._loop.sock_connect(peer, (panel, PORT))
                # Claiming to be the panel's own browser gains it nothing.
                connection = await websockets.connect(f"ws://{host}:{PORT}/ws", sock=peer, open_timeout=30,
                                                      ping_interval=None, close_timeout=1,
                                                      extra_headers={"X-Forwarded-For": "127.0.0.1"})
            except (OSError, asyncio.TimeoutError, websockets.WebSocketException):
                self.refused += 1
                return
            sockets.append(connection)
            self.held += 1

            async def drain():
                async for _ in connection:
                    pass

            asyncio.ensure_future(drain())

        for start in range(0, count, 50):
            await asyncio.gather(*[open_one(addresses[n % len(addresses)])
                                   for n in range(start, min(count, start + 50))])
        self._opened.set()
        await self._done.wait()
        await asyncio.gather(*[connection.close() for connection in sockets], return_exceptions=True)

    def close(self):
        self._loop.call_soon_threadsafe(self._done.set)
        self._thread.join(60)


def ipv6_neighbour(count):
    """One machine that takes as many addresses of its network as it likes, and the panel's address beside it."""
    lines = [f"address replace fd00:66::{n + 1:x}/128 dev lo" for n in range(count)] + [
        "address replace fd00:42::1/128 dev lo"]
    subprocess.run(["ip", "-6", "-batch", "-"], input="\n".join(lines) + "\n", text=True, check=True)
    return [f"fd00:66::{n + 1:x}" for n in range(count)], "fd00:42::1"


def ipv4_neighbour(count):
    """One machine that takes as many IPv4 addresses as it likes, one connection each."""
    addresses = [f"198.18.{n // 250}.{n % 250 + 1}" for n in range(count)]
    lines = [f"address replace {address}/32 dev lo" for address in addresses]
    subprocess.run(["ip", "-batch", "-"], input="\n".join(lines) + "\n", text=True, check=True)
    return addresses


def page_loads(host, source=None):
    """The page and a call over a new socket, as a browser that has just been switched on does them."""
    peer = socket.create_connection((host, PORT), timeout=30, source_address=(source, 0) if source else None)
    with peer:
        peer.sendall(f"GET / HTTP/1.1\r\nHost: {host}:{PORT}\r\nConnection: close\r\n\r\n".encode())
        status, body = answer_of(peer)
    with Client(host) as client:
        return status == 200 and "<html" in body.lower() and client.call("Id") > 0


@pytest.fixture
def cooler(service):
    """The demo cabinet on one scripted module in a 9 °C room, storing at 2 °C with its compressor running, under the
    unit file's limit of descriptors."""
    limit = unit_descriptor_limit()
    service.emulator = ["prlimit", f"--nofile={limit}:{limit}"]
    service.as_demo().write("data/firewall.toml", OPEN_TO_THE_LAN)
    service.write("data/_run-state.toml", 'mode = 1\nprogram = "S1"\nt_set = 2.0\nh_set = 85.0\nsimulate = false\n')
    bus = QuodraBus()
    bus[1].set_temperature(1, 9)
    wire(service, [mapping("PT", "ROOM_TEMPERATURE", "1.1", 1), mapping("DO", "COOLING_PUMP_DOWN_SIGNAL", "1.1",
                                                                         COMPRESSOR)])
    service.start(env=REAL_PORTS)
    with Client() as browser:
        browser.init()
    eventually(lambda: bus[1].relay(COMPRESSOR), "the compressor")
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return service, bus


@pytest.mark.parametrize("addresses", ["one", "many IPv6", "many IPv4"])
def test_a_neighbours_thousand_websockets_leave_the_bus_its_port_and_the_panel_its_page(cooler, addresses):
    service, bus = cooler
    panel = neighbours(NEIGHBOUR, BROWSER)
    if addresses == "one":
        crowd = WebSocketCrowd([NEIGHBOUR], panel, CROWD)
    elif addresses == "many IPv6":
        crowd = WebSocketCrowd(*ipv6_neighbour(CROWD), CROWD)
    else:
        crowd = WebSocketCrowd(ipv4_neighbour(CROWD), panel, CROWD)
    try:
        held = descriptors(service)
        print(f"websockets: {crowd.held} held, {crowd.refused} refused, {held} descriptors")

        # A browser that comes anew from the network, and the kiosk, while the crowd holds every place it can get.
        assert page_loads(panel, BROWSER)
        assert page_loads("127.0.0.1")

        # A loose cable: the bus gives up its port and opens it again.
        bus[1].lose_power()
        service.wait_for_log("Too many errors on port /dev/ttySC0")
        time.sleep(20)
        bus[1].fault = None
        returned = time.monotonic()
        eventually(lambda: bus[1].relay(COMPRESSOR), "the compressor", timeout=30)
        print(f"the compressor started {time.monotonic() - returned:.1f} s after the module's return")
        assert time.monotonic() - returned < 10
        assert "too many open files" not in service.log.lower()

        assert held < unit_descriptor_limit() - 128
    finally:
        crowd.close()


READ_TEN = bytes.fromhex("0001 0000 0006 01 03 0000 000a")
TEN_READ = 9 + 2 * 10


def modbus_read(peer):
    """Whether the registers came back whole; false for a connection that could not be made."""
    if peer is None:
        return False
    try:
        peer.sendall(READ_TEN)
        reply = b""
        while len(reply) < TEN_READ and (chunk := peer.recv(TEN_READ - len(reply))):
            reply += chunk
        return len(reply) == TEN_READ
    except OSError:
        return False


def test_a_neighbour_that_holds_every_modbus_connection_locks_out_no_master(cabinet):
    service, _ = cabinet
    panel = neighbours(NEIGHBOUR, MASTER)
    ending = threading.Event()

    def crowd():
        """Reads every second on 32 connections, and opens again any that is closed."""
        peers = [None] * 32
        while not ending.wait(1):
            for index, peer in enumerate(peers):
                if not modbus_read(peer):
                    if peer is not None:
                        peer.close()
                    peers[index] = from_address(NEIGHBOUR, panel, MODBUS_PORT)
        for peer in peers:
            if peer is not None:
                peer.close()

    master = from_address(MASTER, panel, MODBUS_PORT)
    assert modbus_read(master)
    neighbour = threading.Thread(target=crowd)
    neighbour.start()
    failed = 0
    try:
        for _ in range(6):
            time.sleep(10)
            if not modbus_read(master):
                failed += 1
                if master is not None:
                    master.close()
                master = from_address(MASTER, panel, MODBUS_PORT)
    finally:
        ending.set()
        neighbour.join()
        if master is not None:
            master.close()
    print(f"modbus: {failed} of 6 polls failed")
    assert failed == 0
    # It knocked about once a second for a minute, which is worth a few lines.
    assert 1 <= service.log.count(f"Modbus TCP clients are crowding, the latest from {NEIGHBOUR}") <= 3


def test_a_technicians_restore_is_taken_at_the_first_try_beside_neighbours_that_hold_the_way_and_fill_the_room(
        service):
    uploads = Path("/tmp/morva-uploads")
    uploads.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=700m", "tmpfs", uploads], check=True)
    holder, filler, technician = neighbour(2), neighbour(3), neighbour(4)
    service.as_demo().write("data/firewall.toml", "web = true\n")
    service.start()
    stop = threading.Event()
    held, filled = [], []

    def hold():
        """At 40 KiB/s, which is fast enough not to be cut off as too slow, and again at once when it is."""
        while not stop.is_set():
            held.append(trickle(60, holder, every=0.1, piece=bytes(4 << 10), until=stop))

    def fill():
        """With junk that waits to be restored, posing as the panel."""
        for mebibytes in itertools.cycle([510, 64, 32, 16, 8, 4, 2, 1]):
            if stop.is_set():
                return
            filled.append(upload(mebibytes << 20, filler, headers=b"X-Forwarded-For: 127.0.0.1\r\n"))

    neighbours = [threading.Thread(target=work, daemon=True) for work in (hold, fill)]
    for thread in neighbours:
        thread.start()
    eventually(lambda: filled, "junk to wait")
    time.sleep(1)

    # A real backup of 6 MiB, from a technician's browser on the network.
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w") as written:
        written.writestr(".morva-backup", "")
        written.writestr("notes.bin", os.urandom(6 << 20))
    status, answer = upload(0, technician, content=archive.getvalue())
    stop.set()
    for thread in neighbours:
        thread.join()
    assert status == 200, answer
    print(f"neighbours: the holder's answers {held}, the filler's {[answer[0] for answer in filled]}")

    name = json.loads(answer)["uploadId"] + ":mine.zip"
    with Client() as client:
        assert name in client.call("GetAvailableBackups", "upload")
        client.call("RestoreBackup", "upload", name, {})
    service.wait_for_log("restore complete")
    service.wait_for_relaunch()


class LanNeighbour:
    """Another machine behind the panel's cable, in a network namespace of its own, that takes as many addresses of the
    network as it likes: IPv4 addresses of a network larger than a /24, or IPv6 addresses each in a /64 of its own."""

    def __init__(self, family, count, network=None):
        self.peer = Peer("neighbour")
        if family == "IPv6":
            self.panel, prefix = "fd00:66::1", 32
            self.addresses = [f"fd00:66:0:{n + 1:x}::1" for n in range(count)]
        elif network:
            # Beside the panel in its own /24.
            self.panel, prefix = f"{network}.1", 24
            self.addresses = [f"{network}.{20 + n}" for n in range(count)]
        else:
            self.panel, prefix = "198.18.0.1", 15
            self.addresses = [f"198.18.{1 + n // 250}.{n % 250 + 1}" for n in range(count)]
        flags = " nodad" if family == "IPv6" else ""
        self.peer.connect("lan0", f"{self.panel}/{prefix}{flags}", f"{self.addresses[0]}/{prefix}{flags}")
        batch = Path(f"/tmp/{self.peer.name}-addresses")
        batch.write_text("".join(f"address replace {address}/{prefix} dev lan0{flags}\n"
                                 for address in self.addresses[1:]))
        self.peer.sh(f"ip -batch {batch}")
        self.host = f"[{self.panel}]" if family == "IPv6" else self.panel

    def leave(self):
        sh(f"ip netns delete {self.peer.name}")

    def run(self, work):
        """Runs work() in a process of the neighbour's own, as another machine would, so that it takes no time from the
        test's other clients."""
        def inside():
            with self.peer.inside():
                work()

        process = FORK.Process(target=inside, daemon=True)
        process.start()
        return process


class ChurningWebSocketCrowd:
    """One WebSocket from each address, pinging every 3 s, and opened again at once whenever it is closed or refused,
    until stopped."""

    def __init__(self, neighbour):
        self.opened, self.cut, self.refused = FORK.Value("i", 0), FORK.Value("i", 0), FORK.Value("i", 0)
        self._stop = FORK.Event()
        self._neighbour = neighbour
        self._thread = neighbour.run(lambda: asyncio.run(self._crowd()))

    async def _crowd(self):
        await asyncio.gather(*[self._one(address) for address in self._neighbour.addresses])

    async def _one(self, address):
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        loop = asyncio.get_running_loop()
        while not self._stop.is_set():
            peer = socket.socket(family)
            try:
                peer.bind((address, 0))
                peer.setblocking(False)
                await asyncio.wait_for(loop.sock_connect(peer, (self._neighbour.panel, PORT)), 10)
                connection = await websockets.connect(f"ws://{self._neighbour.host}:{PORT}/ws", sock=peer,
                                                      open_timeout=10, ping_interval=3, ping_timeout=20,
                                                      close_timeout=1)
            except (OSError, asyncio.TimeoutError, websockets.WebSocketException):
                peer.close()
                self.refused.value += 1
                await asyncio.sleep(0.01)
                continue
            self.opened.value += 1
            try:
                while not self._stop.is_set():
                    try:
                        await asyncio.wait_for(connection.recv(), 0.5)
                    except asyncio.TimeoutError:
                        pass
            except websockets.ConnectionClosed:
                self.cut.value += 1
            finally:
                await connection.close()

    def stop(self):
        self._stop.set()
        self._thread.join(60)


class Page:
    """A browser's page from an address, which asks for something every two seconds; it counts the questions that went
    unanswered, and whether its socket was closed."""

    def __init__(self, host, source=None):
        self.client = Client(host, source=source)
        self.client.init()
        self.unanswered = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._ask, daemon=True)
        self._thread.start()

    def _ask(self):
        while not self._stop.wait(2):
            try:
                self.client.call("Id", timeout=5)
            except Exception:
                self.unanswered += 1

    def lost(self):
        """Stops asking; what it lost."""
        self._stop.set()
        self._thread.join(30)
        return self.unanswered + (1 if self.client.closed.is_set() else 0)


class PollingMaster:
    """A building's master on one Modbus TCP connection of its own, reading every 10 s; it opens a new one only when a
    read has failed."""

    def __init__(self, address, panel):
        self.failed = 0
        self.polls = 0
        self._address, self._panel = address, panel
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._poll, daemon=True)
        self._thread.start()

    def _poll(self):
        master = from_address(self._address, self._panel, MODBUS_PORT)
        while True:
            self.polls += 1
            if not modbus_read(master):
                self.failed += 1
                if master is not None:
                    master.close()
                master = from_address(self._address, self._panel, MODBUS_PORT)
            if self._stop.wait(10):
                break
        if master is not None:
            master.close()

    def stop(self):
        self._stop.set()
        self._thread.join(30)
        return self.failed


def backup_archive(size):
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w") as written:
        written.writestr(".morva-backup", "")
        written.writestr("notes.bin", os.urandom(size))
    return archive.getvalue()


def paced_upload(source, panel, content, bytes_per_second):
    """A technician's restore upload from a browser on the network, sent no faster than the line allows."""
    head, tail = form(len(content))
    piece = bytes_per_second // 10
    with socket.create_connection((panel, PORT), timeout=30, source_address=(source, 0)) as peer:
        try:
            peer.sendall(head)
            for start in range(0, len(content), piece):
                peer.sendall(content[start:start + piece])
                time.sleep(0.1)
            peer.sendall(tail)
            return answer_of(peer)
        except ConnectionError:
            return None, ""


def kiosk_page_loads():
    """The kiosk after a restart: the page and its assets over several connections at once, then its socket."""
    with urllib.request.urlopen(URL + "/", timeout=10) as page:
        html = page.read().decode()
    assets = re.findall(r'(?:src|href)="/?(assets/[^"]+)"', html)
    failures = []

    def fetch(path):
        try:
            with urllib.request.urlopen(f"{URL}/{path}", timeout=10) as asset:
                asset.read()
        except OSError as error:
            failures.append(error)

    fetchers = [threading.Thread(target=fetch, args=[path]) for path in assets]
    for fetcher in fetchers:
        fetcher.start()
    for fetcher in fetchers:
        fetcher.join()
    with Client() as kiosk:
        return bool(assets) and not failures and kiosk.call("Id") > 0


def loads(page):
    """Whether the page loads; a connection that is cut or refused is an answer too."""
    try:
        return page()
    except (OSError, ConnectionError, websockets.WebSocketException, AssertionError):
        return False


def newcomer_page_loads(panel, source):
    """Within a few seconds of coming anew."""
    deadline = time.monotonic() + 5
    while True:
        try:
            if page_loads(panel, source):
                return True
        except (OSError, ConnectionError, TimeoutError, AssertionError):
            pass
        if time.monotonic() > deadline:
            return False
        time.sleep(0.5)


class LogGrowth:
    """How many lines and bytes the program logs from now on, per minute."""

    def __init__(self, service):
        self._service = service
        self._began = time.monotonic()
        self._text = service.log

    def per_minute(self):
        grown = self._service.log[len(self._text):]
        minutes = (time.monotonic() - self._began) / 60
        return grown.count("\n") / minutes, len(grown.encode()) / minutes


TECHNICIAN, NEWCOMER = "192.0.2.4", "192.0.2.30"


@pytest.fixture
def lan():
    """Makes the neighbour of the network, and takes it away again."""
    made = []

    def neighbour(family, count, network=None):
        made.append(LanNeighbour(family, count, network))
        return made[-1]

    yield neighbour
    for neighbour in made:
        neighbour.leave()


@pytest.mark.parametrize("family", ["IPv4", "IPv6"])
def test_a_websocket_crowd_on_many_addresses_costs_the_pages_the_master_and_an_upload_nothing(cooler, lan, family):
    service, _ = cooler
    panel = neighbours(BROWSER, MASTER, TECHNICIAN, NEWCOMER)
    kiosk = Page("127.0.0.1")
    tabs = [Page(panel, BROWSER), Page(panel, BROWSER)]
    master = PollingMaster(MASTER, panel)
    neighbour = lan(family, 450)
    crowd = ChurningWebSocketCrowd(neighbour)
    try:
        eventually(lambda: crowd.opened.value >= 380, "the crowd to take the places")
        time.sleep(10)
        growth = LogGrowth(service)
        time.sleep(60)
        lines, size = growth.per_minute()
        # By now the pages' sockets are more than a minute old: they keep their places by what they say.
        uploaded = {}
        technician = threading.Thread(target=lambda: uploaded.update(
            answer=paced_upload(TECHNICIAN, panel, backup_archive(2 << 20), 100 << 10)))
        technician.start()
        time.sleep(5)
        kiosk_loaded = loads(kiosk_page_loads)
        newcomer_loaded = loads(lambda: newcomer_page_loads(panel, NEWCOMER))
        technician.join(120)
    finally:
        crowd.stop()
    lost = [kiosk.lost(), *[tab.lost() for tab in tabs]]
    failed_polls = master.stop()
    print(f"{family} crowd: {crowd.opened.value} opened, {crowd.cut.value} cut, {crowd.refused.value} refused; "
          f"pages lost {lost}, "
          f"master failed {failed_polls} of {master.polls} polls, upload {uploaded.get('answer')}; "
          f"the kiosk's new page loaded: {kiosk_loaded}, a newcomer's: {newcomer_loaded}; "
          f"log {lines:.1f} lines and {size / 1024:.1f} KiB a minute")
    assert kiosk_loaded and newcomer_loaded
    assert lost == [0, 0, 0]
    assert failed_polls == 0
    assert uploaded["answer"][0] == 200, uploaded["answer"]
    assert lines <= 30


def test_slow_headers_from_many_addresses_close_no_tab_and_keep_no_browser_out(service, lan):
    service.as_demo().write("data/firewall.toml", "web = true\n")
    service.start()
    panel = neighbours(BROWSER, NEWCOMER)
    tabs = [Page(panel, BROWSER), Page(panel, BROWSER)]
    neighbour = lan("IPv4", 450)
    ending = FORK.Event()
    opened = FORK.Value("i", 0)

    def hold_headers():
        """Each address keeps one header coming a byte every few seconds, and opens another when it is closed."""
        peers = {}
        while not ending.is_set():
            for address in neighbour.addresses:
                peer = peers.get(address)
                if peer is not None:
                    try:
                        if select.select([peer], [], [], 0)[0] and not peer.recv(4096):
                            raise ConnectionError
                        peer.send(b"X")
                        continue
                    except OSError:
                        peer.close()
                peer = socket.socket()
                peer.setblocking(False)
                peer.bind((address, 0))
                try:
                    peer.connect((neighbour.panel, PORT))
                except BlockingIOError:
                    pass
                except OSError:
                    peer.close()
                    continue
                try:
                    peer.send(b"GET / HTTP/1.1\r\nX-Slow: ")
                except OSError:
                    pass
                peers[address] = peer
                opened.value += 1
            ending.wait(2)
        for peer in peers.values():
            peer.close()

    holder = neighbour.run(hold_headers)
    try:
        eventually(lambda: opened.value >= 450, "the crowd to open its connections")
        time.sleep(5)
        growth = LogGrowth(service)
        newcomer_loaded = loads(lambda: newcomer_page_loads(panel, NEWCOMER))
        third = loads(lambda: Page(panel, BROWSER))
        time.sleep(30)
        lines, size = growth.per_minute()
    finally:
        ending.set()
        holder.join(60)
    lost = [tab.lost() for tab in tabs] + [third.lost() if third else "refused"]
    print(f"slow headers: {opened.value} opened; tabs lost {lost}, a newcomer's page loaded: {newcomer_loaded}; "
          f"log {lines:.1f} lines and {size / 1024:.1f} KiB a minute")
    assert newcomer_loaded
    assert lost == [0, 0, 0]
    assert lines <= 30


@pytest.mark.parametrize("count", [40, 200])
def test_a_modbus_crowd_from_many_addresses_of_the_units_own_network_leaves_a_master_every_poll(cabinet, lan, count):
    service, _ = cabinet
    neighbour = lan("IPv4", count, network="198.18.7")
    master_address, newcomer_address = "198.18.7.10", "198.18.7.11"
    neighbours(master_address, newcomer_address)
    master = PollingMaster(master_address, neighbour.panel)
    time.sleep(2)
    ending = FORK.Event()

    def crowd():
        """Reads every second on one connection from each address, and opens another when that fails."""
        peers = {}
        while not ending.wait(1):
            for address in neighbour.addresses:
                if not modbus_read(peers.get(address)):
                    if peers.get(address) is not None:
                        peers[address].close()
                    peers[address] = from_address(address, neighbour.panel, MODBUS_PORT)
        for peer in peers.values():
            if peer is not None:
                peer.close()

    crowding = neighbour.run(crowd)
    try:
        time.sleep(15)
        growth = LogGrowth(service)
        newcomer = PollingMaster(newcomer_address, neighbour.panel)
        time.sleep(60)
        lines, size = growth.per_minute()
    finally:
        ending.set()
        crowding.join(120)
    failed = [master.stop(), newcomer.stop()]
    print(f"modbus crowd of {count}: masters failed {failed} of {[master.polls, newcomer.polls]} polls; "
          f"log {lines:.1f} lines and {size / 1024:.1f} KiB a minute")
    assert failed == [0, 0]
    assert lines <= 30


def listening_ports(service):
    """The TCP ports that the program listens on, as the kernel tells them."""
    fds = Path(f"/proc/{service.process.pid}/fd")
    inodes = {os.readlink(fd)[len("socket:["):-1] for fd in fds.iterdir() if os.readlink(fd).startswith("socket:[")}
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return sorted(ports)


def page_answered(peer):
    peer.sendall(b"GET / HTTP/1.1\r\nHost: panel\r\nConnection: close\r\n\r\n")
    return answer_of(peer)[0] == 200


def polled_twice(peer):
    """A master's first two polls, a second apart."""
    first = modbus_read(peer)
    time.sleep(1)
    return first and modbus_read(peer)


# What a client of each listener asks when it comes. A silent connection is the first to go for anybody, so the
# newcomers ask.
FIRST_QUESTIONS = {PORT: page_answered, MODBUS_PORT: polled_twice}
# A newcomer gets in within this, slow builds included.
FEW_SECONDS = 5


def time_to_be_answered(connect, ask):
    """How long a client that comes anew takes to have its questions answered; None when it is refused, closed or
    never let in."""
    began = time.monotonic()
    try:
        peer = connect()
        if peer is None:
            return None
        with peer:
            return time.monotonic() - began if ask(peer) else None
    except OSError:
        return None


def seconds(times):
    return "[" + " ".join("out" if took is None else f"{took:.2f}" for took in times) + "] s"


# The kernel keeps each closed connection in the firewall's table of connections for two minutes, and while that table
# is full it lets no new connection in, the panel's and the newcomers' included. A crowd that knocked from a new port
# each time filled it within the test on a quick machine; knocking from one port, an address's knock takes the place of
# its last one there, and the listeners meet the same crowd on any machine.
CROWD_PORT = 20000


def test_every_listener_keeps_the_panel_and_a_newcomer_in_and_the_log_small_under_a_crowd_of_many_addresses(
        cabinet, lan):
    service, _ = cabinet
    ports = listening_ports(service)
    assert {PORT, MODBUS_PORT} <= set(ports)
    neighbour = lan("IPv4", 450)
    arriving = [f"192.0.2.{100 + n}" for n in range(len(ports) * 5)]
    panel = neighbours(*arriving)
    newcomers = iter(arriving)
    for port in ports:
        ask = FIRST_QUESTIONS[port]
        ending = FORK.Event()
        knocks = FORK.Value("i", 0)

        async def knock(address):
            """Opens a connection that says nothing, and another as soon as that one is closed."""
            loop = asyncio.get_running_loop()
            while not ending.is_set():
                peer = socket.socket()
                try:
                    peer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    peer.bind((address, CROWD_PORT))
                    peer.setblocking(False)
                    await asyncio.wait_for(loop.sock_connect(peer, (neighbour.panel, port)), 10)
                    reader, writer = await asyncio.open_connection(sock=peer)
                    knocks.value += 1
                    while not ending.is_set() and not reader.at_eof():
                        try:
                            await asyncio.wait_for(reader.read(4096), 0.5)
                        except asyncio.TimeoutError:
                            pass
                    writer.close()
                except (OSError, asyncio.TimeoutError):
                    peer.close()
                    await asyncio.sleep(0.01)

        async def crowd():
            await asyncio.gather(*[knock(address) for address in neighbour.addresses])

        crowding = neighbour.run(lambda: asyncio.run(crowd()))
        try:
            eventually(lambda: knocks.value >= 450, "the crowd to knock")
            # What the crowd alone costs the log, apart from the lines that the newcomers below are worth.
            growth = LogGrowth(service)
            time.sleep(20)
            lines, size = growth.per_minute()
            panel_in, newcomers_in = [], []
            for _ in range(5):
                time.sleep(2)
                panel_in.append(time_to_be_answered(lambda: from_address("127.0.0.1", "127.0.0.1", port), ask))
                address = next(newcomers)
                newcomers_in.append(time_to_be_answered(lambda: from_address(address, panel, port), ask))
        finally:
            ending.set()
            crowding.join(60)
        print(f"port {port}: {knocks.value} knocks; the panel was answered after {seconds(panel_in)}, newcomers after "
              f"{seconds(newcomers_in)}; log {lines:.1f} lines and {size / 1024:.1f} KiB a minute")
        assert None not in panel_in and None not in newcomers_in, port
        assert max(panel_in + newcomers_in) < FEW_SECONDS, port
        assert lines <= 30, port


def upload_at_pace(content, source, bytes_per_second, until=None, name=b"mine.zip"):
    """An upload of `content` from that address at that pace, as a browser on a slow link sends it: its answer, or
    none when it was cut off."""
    head, tail = form(len(content), name=name)
    piece = max(1, bytes_per_second // 16)
    with connect(source) as peer:
        peer.sendall(head)
        began = time.monotonic()
        try:
            for start in range(0, len(content), piece):
                if until and until.is_set():
                    return None, ""
                peer.sendall(content[start:start + piece])
                # An answer before the end is a refusal, or the end of the connection.
                if select.select([peer], [], [], max(0, began + (start + piece) / bytes_per_second - time.monotonic()))[0]:
                    break
            else:
                peer.sendall(tail)
        except ConnectionError:
            pass
        try:
            return answer_of(peer)
        except ConnectionError:
            return None, ""


def transfer_lines(service):
    """What the log says of backups and transfers."""
    return len(re.findall(r"^.*\[(?:backup|main)\] .*$", service.log, re.MULTILINE))


@pytest.mark.parametrize("count", [3, 10])
def test_a_technicians_paced_upload_is_taken_beside_neighbours_that_keep_uploading(service, count):
    """Each neighbour keeps one junk upload going at 1 MiB/s, which is refused at its end and so never waits, and sends
    the next as soon as it has an answer."""
    crowd = [neighbour(100 + n) for n in range(count)]
    technician = neighbour(20)
    service.as_demo().write("data/firewall.toml", "web = true\n")
    service.start()
    stop = threading.Event()
    answers = []

    def keep_uploading(address):
        while not stop.is_set():
            answers.append(upload_at_pace(bytes(4 << 20), address, 1 << 20, until=stop, name=b"junk.bin")[0])

    neighbours = [threading.Thread(target=keep_uploading, args=[address], daemon=True) for address in crowd]
    for thread in neighbours:
        thread.start()
    time.sleep(10)
    # What a minute of the crowd alone adds to the log.
    before = transfer_lines(service)
    time.sleep(60)
    grown = transfer_lines(service) - before

    # A real backup of 2 MiB at 64 KiB/s, twice the least pace, from a technician's browser on the network.
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w") as written:
        written.writestr(".morva-backup", "")
        written.writestr("notes.bin", os.urandom(2 << 20))
    taken = [upload_at_pace(archive.getvalue(), technician, 64 << 10) for _ in range(2)]
    stop.set()
    for thread in neighbours:
        thread.join()
    print(f"{count} neighbours: the technician's answers {[status for status, _ in taken]}, the neighbours' "
          f"{ {status: answers.count(status) for status in set(answers)} }; a minute of the crowd added {grown} "
          f"lines to the log")
    assert [status for status, _ in taken] == [200, 200], taken
    assert 400 in answers
    # Its second took the place of its first.
    with Client() as client:
        assert json.loads(taken[-1][1])["uploadId"] + ":mine.zip" in client.call("GetAvailableBackups", "upload")
    assert grown <= 3
