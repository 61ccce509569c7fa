"""The real program and a client for it, for system tests and benchmarks. Only for use inside scripts/sandbox."""

import asyncio
import itertools
import json
import os
import queue
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import websockets

if os.environ.get("MORVA_SANDBOX") != "1":
    raise SystemExit("The service changes the host it runs on: use scripts/system-tests or scripts/sandbox.")

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD = REPOSITORY / os.environ.get("MORVA_BUILD", "build/release")
PORT = 8888
URL = f"http://127.0.0.1:{PORT}"
TERMINATOR = "\x17"

# Only ever reached by a failing test, so it is generous enough for a machine that is busy with other things.
PATIENCE = 60


def eventually(condition, what="the condition", timeout=PATIENCE):
    """Polls until condition() gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.02)
    return result


def host_commands():
    """The calls that the sandbox's stand-ins have recorded, each a list of words."""
    return [line.split("\t") for line in Path("/run/sandbox/commands.log").read_text().splitlines()]


def answer_command(name, script):
    """Makes a shell script answer for the stand-in of a host command."""
    path = Path("/run/sandbox/answers", name)
    path.write_text(f"#!/bin/sh\n{script}\n")
    path.chmod(0o755)


def mbpoll(*arguments):
    """The Modbus slave's registers from 0 on; none if it does not answer."""
    command = ["mbpoll", "-1", "-0", "-r", "0", "-c", "10", "-o", "5", *arguments]
    result = subprocess.run(command, capture_output=True, text=True)
    return [int(value) for value in re.findall(r"^\[\d+\]:\s+(\d+)", result.stdout, re.MULTILINE)]


def lan_address():
    """An address of this machine that is not a loopback one: a client that connects to it counts as remote."""
    subprocess.run(["ip", "address", "replace", "192.0.2.1/32", "dev", "lo"], check=True)
    return "192.0.2.1"


class Service:
    """A panel's directory with the program in it."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="panel-"))
        self.data = self.dir / "data"
        self.program = self.dir / "morva_arm64"
        self.emulator = []
        self.process = None
        self._log = self.dir.with_suffix(".log")
        self._log.touch()
        self._log_start = 0
        shutil.copy(BUILD / "bin/morva", self.program)
        shutil.copytree(REPOSITORY / "deploy", self.dir, dirs_exist_ok=True)

    def write(self, name, content):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content.encode() if isinstance(content, str) else content)

    def as_demo(self):
        """A retarder-proofer that stores dough on the climate simulation, as `make run` shows it."""
        subprocess.run([REPOSITORY / "scripts/make-demo", self.dir], check=True)
        return self

    def install_service_key(self):
        """Returns a function that gives the Service PIN of the moment."""
        subprocess.run([REPOSITORY / "scripts/service-pin", "--new", self.dir / "service-pin.key"], check=True,
                       stdout=subprocess.DEVNULL)
        return lambda: subprocess.check_output([REPOSITORY / "scripts/service-pin", self.dir / "service-pin.key"],
                                               text=True).strip()

    def spawn(self, *flags, env=None):
        self._log_start = self._log.stat().st_size
        with self._log.open("ab") as log:
            self.process = subprocess.Popen([*self.emulator, self.program, *flags], cwd=self.dir, env={**os.environ, **(env or {})},
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def start(self, *flags, env=None):
        """Returns when the program has been through its initialisation."""
        self.spawn(*flags, env=env)
        self.wait_until_ready()
        return self

    def wait_until_ready(self):
        def listening():
            assert self.process.poll() is None, f"the program ended with status {self.process.returncode}"
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", PORT)) == 0

        eventually(listening, "the HTTP port")
        with Client() as client:
            client.call("Id")

    def wait_for_relaunch(self):
        """Until the program has replaced itself and is ready again. The log then begins with the new one."""
        farewell = b"[restart] Relaunching"
        self.wait_for_log(farewell.decode())
        self._log_start = self._log.read_bytes().rindex(farewell) + len(farewell)
        self.wait_for_log("[main] Version")
        self.wait_until_ready()

    def stop(self):
        """SIGTERM, which must end the program with status 0."""
        self.process.terminate()
        assert self.process.wait(PATIENCE) == 0

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    @property
    def running(self):
        return self.process is not None and self.process.poll() is None

    @property
    def log(self):
        """Since the last spawn or start."""
        return self._log.read_bytes()[self._log_start:].decode(errors="replace")

    def wait_for_log(self, text, count=1, timeout=PATIENCE):
        eventually(lambda: self.log.count(text) >= count, f"the log line {text!r}", timeout)

    def status(self, key):
        """A number from /proc/PID/status, such as Threads or VmRSS."""
        lines = Path(f"/proc/{self.process.pid}/status").read_text().splitlines()
        return next(int(line.split()[1]) for line in lines if line.startswith(f"{key}:"))


class CallError(Exception):
    pass


class Inbox:
    """What arrives for one call, or under one push name."""

    def __init__(self):
        self.queue = queue.Queue()

    def next(self, matching=lambda item: True, timeout=PATIENCE):
        """Passes over items until one matches."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                item = self.queue.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("timed out waiting for a message") from None
            if isinstance(item, Exception):
                raise item
            if matching(item):
                return item

    def drain(self):
        """What has arrived so far."""
        return [self.next() for _ in range(self.queue.qsize())]


class Client:
    """A browser's end of the socket. It keeps reading on a thread of its own, so a test may pause as it likes."""

    def __init__(self, host="127.0.0.1", headers=None, source=None):
        """`source` is the address to connect from, such as a neighbour's."""
        self.others = Inbox()  # messages that belong to no call and are no push
        self.closed = threading.Event()
        self._ids = itertools.count(1)
        self._calls = {}
        self._streams = set()
        self._pushes = {}
        self._loop = asyncio.new_event_loop()
        threading.Thread(target=self._loop.run_forever, daemon=True).start()

        async def connect():
            bound = {"local_addr": (source, 0)} if source else {}
            self.socket = await websockets.connect(f"ws://{host}:{PORT}/ws", extra_headers=headers, max_size=None,
                                                   ping_interval=None, open_timeout=PATIENCE, **bound)
            self._reader = asyncio.create_task(self._read())

        self.run(connect())

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def run(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self._loop).result(PATIENCE)

    def close(self):
        self.run(self.socket.close())
        self.closed.wait(PATIENCE)
        self._loop.call_soon_threadsafe(self._loop.stop)

    def send_raw(self, message):
        self.run(self.socket.send(message))

    def send(self, kind, payload):
        self.send_raw(json.dumps({"t": kind, "p": payload}) + TERMINATOR)

    def notify(self, method, *arguments):
        self.send("nfy", {"m": method, "a": arguments})

    def begin(self, method, *arguments):
        """Sends a call and returns the inbox of its answer, or of its stream's items. A stream ends with EOFError."""
        inbox = Inbox()
        inbox.id = next(self._ids)
        self._calls[inbox.id] = inbox
        self.send("do", {"m": method, "id": inbox.id, "a": arguments})
        return inbox

    stream = begin

    def begin_spelled(self, method, arguments):
        """Like begin, with the arguments as the text of a JSON array, which may spell what no JSON can."""
        inbox = Inbox()
        inbox.id = next(self._ids)
        self._calls[inbox.id] = inbox
        self.send_raw(f'{{"t":"do","p":{{"m":{json.dumps(method)},"id":{inbox.id},"a":{arguments}}}}}' + TERMINATOR)
        return inbox

    def call(self, method, *arguments, timeout=PATIENCE):
        """The result, bytes for a binary one. An error answer is raised as CallError."""
        return self.begin(method, *arguments).next(timeout=timeout)

    def init(self, fahrenheit=False):
        """Does what a page does first, which also starts the control engine. Returns the start packet."""
        self.call("Init", {"farenheight": fahrenheit})
        return self.pushes("InitData").next()

    def values(self):
        """The switchboard's values at this moment, by id."""
        stream = self.stream("StreamValues")
        pairs = stream.next()
        self.cancel(stream)
        return dict(zip(pairs[::2], pairs[1::2]))

    def wait_for_value(self, name, wanted, timeout=PATIENCE):
        """`wanted` is a number or a condition."""
        holds = wanted if callable(wanted) else lambda value: value == wanted
        eventually(lambda: holds(self.values()[name]), f"the value {name}", timeout)

    def cancel(self, stream):
        self.send("sc", {"id": stream.id})

    def pushes(self, method):
        """The inbox of the arguments of the server's requests of that name."""
        return self._pushes.setdefault(method, Inbox())

    async def _read(self):
        try:
            async for frame in self.socket:
                if isinstance(frame, bytes):
                    self._calls[struct.unpack(">q", frame[:8])[0]].queue.put(frame[8:])
                else:
                    assert frame.endswith(TERMINATOR)
                    self._take(json.loads(frame[:-1]))
        except websockets.ConnectionClosed:
            pass
        finally:
            for inbox in list(self._calls.values()):
                inbox.queue.put(ConnectionError("the socket has closed"))
            self.closed.set()

    def _take(self, message):
        kind, call = message["t"], message.get("id")
        if kind == "do":
            self.pushes(message["p"]["m"]).queue.put(message["p"].get("a", [None])[0])
        elif call not in self._calls:
            self.others.queue.put(message)
        elif kind == "ss":
            self._streams.add(call)
        elif "err" in message:
            self._calls[call].queue.put(CallError(message["err"]))
        else:
            self._calls[call].queue.put(EOFError() if kind == "done" and call in self._streams else message.get("val"))
