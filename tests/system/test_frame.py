"""The process, its HTTP server and its socket, as curl and an independent WebSocket client see them."""

import json
import re
import socket
import struct
import subprocess

import pytest
import websockets
from morva import PORT, REPOSITORY, TERMINATOR, URL, CallError, Client, eventually, lan_address

PING = json.dumps({"t": "ping"}) + TERMINATOR


def curl(path, *options):
    """Status, headers with lower-case names, and body."""
    output = subprocess.run(["curl", "-sS", "--include", "--path-as-is", *options, URL + path], check=True,
                            capture_output=True).stdout
    head, _, body = output.partition(b"\r\n\r\n")
    status, *lines = head.decode().split("\r\n")
    return int(status.split()[1]), {name.lower(): value for name, value in (l.split(": ", 1) for l in lines)}, body


def bare_websocket():
    """A socket that has been upgraded and is then left to the test, which may break the protocol on it."""
    peer = socket.socket()
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    peer.connect(("127.0.0.1", PORT))
    peer.sendall(b"GET /ws HTTP/1.1\r\nHost: panel\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    assert peer.recv(4096).startswith(b"HTTP/1.1 101")
    return peer


def text_frame(payload):
    return struct.pack(">BBH4x", 0x81, 0x80 | 126, len(payload)) + payload


def test_flags_that_end_the_process_start_nothing(service):
    service.spawn("-version")
    assert service.process.wait() == 0
    assert re.fullmatch(r"v1\.16\.\w+\n", service.log)
    service.spawn("-lteport", "auto", "-nonsense")
    assert service.process.wait() == 2
    assert "flag provided but not defined: -nonsense" in service.log and "Show version" in service.log
    assert not service.data.exists()


def test_it_waits_for_its_port_and_stops_cleanly_with_clients_connected(service):
    with socket.create_server(("", PORT)):
        service.spawn()
        service.wait_for_log("Failed to listen on port 8888, retrying in 1 seconds...")
    service.wait_until_ready()
    client = Client()
    service.stop()
    assert "[main] Starting shutdown (terminated)..." in service.log and "[main] Shutdown complete" in service.log
    assert client.closed.wait(10)

    service.start("-debug=false").stop()
    assert [line for line in service.log.splitlines() if "GPIO chip" not in line] == []


def test_the_interface_is_served_compressed_cached_and_in_ranges(service):
    service.start()
    status, headers, page = curl("/")
    assert (status, headers["content-type"]) == (200, "text/html; charset=utf-8")
    assert "no-store" in headers["cache-control"] and headers["x-content-type-options"] == "nosniff"

    script = "/" + re.search(rb"assets/[^\"]+\.js", page)[0].decode()
    original = (REPOSITORY / "dist" / script[1:]).read_bytes()
    for accepted, encoding in [("gzip, br", "br"), ("br;q=0, gzip", "gzip"), ("zstd", None)]:
        accept = ["-H", f"Accept-Encoding: {accepted}"]
        _, headers, body = curl(script, "--compressed", *accept)
        assert (headers.get("content-encoding"), body) == (encoding, original)
        assert "immutable" in headers["cache-control"]
        assert curl(script, *accept, "-H", f"If-None-Match: {headers['etag']}")[::2] == (304, b"")

    assert curl(script, "--range", "5-14")[::2] == (206, original[5:15])
    assert curl(script, "--head")[1]["content-length"] == str(len(original))
    assert curl("/../../assets/../index.html")[2] == page
    assert curl("/assets/")[::2] == (404, b"404 page not found\n")
    assert curl("/index.html", "--data", "x")[0] == 405
    assert curl("/scaled.html")[0] == 301
    assert curl("/headers")[0] == 404
    assert curl("/%zz")[0] == 400

    for file in (REPOSITORY / "dist").rglob("*.*"):
        if file.is_file() and not any(other.suffix == file.suffix and other < file for other in file.parent.iterdir()):
            name = file.relative_to(REPOSITORY / "dist")
            assert curl(f"/{name}", "--head")[1]["content-type"] != "application/octet-stream", name


def test_messages_are_answered_in_order_and_bad_ones_cost_only_themselves(service):
    service.start()
    client = Client()
    calls = [json.dumps({"t": "do", "p": {"m": "Id", "id": n}}) + TERMINATOR for n in range(1000, 3000)]
    client.send_raw("".join(calls))
    assert [client.others.next()["id"] for _ in calls] == list(range(1000, 3000))

    for ignored in [PING[:-1], "nonsense" + TERMINATOR + PING, "[" * 500000 + TERMINATOR + PING, PING.encode(),
                    '{"t":"do","p":{"m":7}}' + TERMINATOR + PING, '{"t":"sc","p":{"id":77}}' + TERMINATOR]:
        client.send_raw(ignored)
    client.send_raw('{"t":"hello"}' + TERMINATOR + PING)
    assert client.others.next() == {"t": "err", "p": '"unknown message type "hello""'}
    assert client.others.next() == {"t": "pong"}
    with pytest.raises(CallError, match="^Unknown method: SessionEnded$"):
        client.call("SessionEnded", 1)

    async def ping():
        await (await client.socket.ping(b"there?"))

    client.run(ping())
    client.pushes("Heartbeat").next()
    client.close()
    assert client.socket.close_code == 1000


def test_a_peer_that_breaks_the_protocol_loses_only_its_own_connection(service):
    service.start()
    bystander = Client()
    oversized = struct.pack(">BBQ4x", 0x81, 0x80 | 127, 1 << 40)
    for garbage in [oversized, b"\x81\x02hi", b"\xff" * 64, text_frame(b"\xff\xfe" * 100)]:
        with bare_websocket() as peer:
            peer.sendall(garbage)
            assert peer.recv(1) == b"\x88"
    for garbage in [b"\x00\x01\x02\r\n\r\n", b"GET /ws HTTP/1.1\r\n\r\n", b"GET / HTTP/1.1\r\nA: " + b"a" * 100000]:
        with socket.create_connection(("127.0.0.1", PORT)) as peer:
            peer.sendall(garbage)
    assert bystander.call("Id") > 0


def test_only_the_panel_may_open_the_socket_from_another_sites_page(service):
    service.start("-dev")
    lan = lan_address()
    Client(headers={"Origin": "http://elsewhere.example"}).close()
    Client(lan, headers={"Origin": f"http://{lan}:{PORT}"}).close()
    service.wait_for_log(f"connected (IP: {lan})")
    with pytest.raises(websockets.InvalidStatusCode, match="403"):
        Client(lan, headers={"Origin": "http://elsewhere.example"})


def test_many_sockets_add_no_thread_and_one_that_stops_reading_is_dropped(service):
    service.start()
    bystander = Client()
    threads = service.status("Threads")
    peers = [bare_websocket() for _ in range(200)]
    assert bystander.call("Id") > 0
    assert service.status("Threads") <= threads

    long_answer = text_frame(json.dumps({"t": "x" * 30000}).encode() + TERMINATOR.encode())
    with pytest.raises(ConnectionError):
        while True:
            peers[0].sendall(long_answer)
    service.wait_for_log("write channel full. Killing connection")
    assert bystander.call("Id") > 0


def test_a_client_that_answers_no_pings_is_dropped_and_one_that_does_stays(service):
    service.start()
    awake = Client()
    silent_id = awake.call("Id") + 1
    with bare_websocket():
        eventually(lambda: f"Client #{silent_id} disconnected" in service.log, "the keep-alive to give up", 180)
    assert awake.call("Id") > 0
