"""Scripted equipment on pseudo-terminals, for system tests and benchmarks. Only for use inside scripts/sandbox."""

import json
import os
import random
import select
import struct
import termios
import threading
import time
import tty
from pathlib import Path

from morva import BUILD

BUS_DEVICES = ["/dev/ttySC0", "/dev/ttySC1", "/dev/ttyS0"]

# The environment in which the program takes a pseudo-terminal for a UART: service.start(env=REAL_PORTS).
REAL_PORTS = {"LD_PRELOAD": str(BUILD / "bin/libpty_shim.so"), "ASAN_OPTIONS": "verify_asan_link_order=0"}


def _toml(table_name, tables):
    def value(item):
        if isinstance(item, dict):
            return "{" + ", ".join(f"{key} = {value(inner)}" for key, inner in item.items()) + "}"
        return json.dumps(item)

    return "".join(f"[[{table_name}]]\n" + "".join(f"{key} = {value(item)}\n" for key, item in table.items())
                   for table in tables)


def mapping(kind, equipment_id, addr, num, **options):
    return {"type": kind, "id": equipment_id, "addr": addr, "num": num, **options}


def wire(service, mappings=(), modules=1, co2=False):
    """Writes the configuration for Quodra modules on the first bus and, if wanted, the CO2 sensor on the second."""
    buses = [{"Role": "quodra", "NumQuodra": modules, "Baudrate": 19200, "Format": "8N1"},
             {"Role": "co2-sensor" if co2 else "disable", "Baudrate": 9600, "Format": "8N1"}]
    service.write("data/io-bus-devices.toml", _toml("Devices", buses))
    service.write("data/equipment-config.toml", _toml("mappings", mappings))


def rtu_frame(message):
    crc = 0xFFFF
    for byte in message:
        crc ^= byte
        for _ in range(8):
            crc = crc >> 1 ^ (0xA001 if crc & 1 else 0)
    return message + struct.pack("<H", crc)


def ascii_frame(message):
    return b":" + (message + bytes([-sum(message) & 0xFF])).hex().upper().encode() + b"\r\n"


class Line:
    """The far end of a serial line whose near end is the device `path`."""

    def __init__(self, path):
        self.path = Path(path)
        self.plug_in()

    def plug_in(self):
        self.fd, self._near = os.openpty()  # the near end stays open, or the line would hang up between uses
        tty.setraw(self._near)
        self.path.symlink_to(os.ttyname(self._near))

    def unplug(self):
        self.path.unlink()
        os.close(self.fd)
        os.close(self._near)

    def stop_sending(self, stopped=True):
        """As a UART whose transmitter has stopped, or runs again: the device takes no byte while it is stopped."""
        termios.tcflow(self._near, termios.TCOOFF if stopped else termios.TCOON)

    def read(self, timeout=0.05):
        return os.read(self.fd, 4096) if select.select([self.fd], [], [], timeout)[0] else b""

    def write(self, data):
        os.write(self.fd, data)


def null_modem(path, other_path):
    """Joins two devices, for a peer that wants to open a serial port of its own."""
    def carry(source, target):
        while True:
            target.write(source.read(None))

    ends = Line(path), Line(other_path)
    for pair in ends, ends[::-1]:
        threading.Thread(target=carry, args=pair, daemon=True).start()


class Slave:
    """Holding registers. `fault` is None, or one of the faults below, which takes a frame and yields what is sent."""

    def __init__(self, registers):
        self.registers = registers
        self.writes = []  # of (address, value)
        self.requests = 0
        self.received = []  # every request, framing removed
        self.fault = None

    def answer(self, request):
        slave, function, address, number = struct.unpack(">BBHH", request)
        self.requests += 1
        self.received.append(request)
        if self.fault is silent:
            return b""
        if function == 6:
            self.registers[address] = number
            self.writes.append((address, number))
            return request
        values = [self.read(at) & 0xFFFF for at in range(address, address + number)]
        return struct.pack(f">BBB{number}H", slave, function, 2 * number, *values)

    def read(self, address):
        return self.registers.get(address, 0)


def silent(frame):
    yield from ()


def garbage(frame):
    yield random.randbytes(60) + b"\r\n"


def corrupted(frame):
    """The first data byte of a read, in either framing, changes under its checksum."""
    at = 8 if frame.startswith(b":") else 3
    yield frame[:at] + bytes([frame[at] ^ 1]) + frame[at + 1:]


def split(frame):
    for byte in frame:
        time.sleep(0.001)
        yield bytes([byte])


def late(frame):
    time.sleep(0.6)
    yield frame


class QuodraModule(Slave):
    RESTART, DO, AO1, AO2, BUZZER, INPUTS_USED = 20480, 20481, 20482, 20483, 20488, 20490
    PT, AI = {1: 20737, 2: 20740, 3: 20741}, {1: 20738, 2: 20742, 3: 20743}
    DI, DO_READ_BACK, AMBIENT, VERSION = 20739, 20744, 20748, 20756

    def __init__(self):
        super().__init__({self.VERSION: 73, self.AMBIENT: 750, **{address: 700 for address in self.PT.values()}})

    def read(self, address):
        return super().read(self.DO if address == self.DO_READ_BACK else address)

    def set_temperature(self, channel, celsius):
        self.registers[self.PT[channel]] = round((celsius + 50) * 10)

    def set_contact(self, channel, closed):
        bit = 1 << channel - 1
        self.registers[self.DI] = self.read(self.DI) | bit if closed else self.read(self.DI) & ~bit

    def relay(self, channel):
        return bool(self.read(self.DO) >> channel - 1 & 1)

    def lose_power(self):
        """Silent, with its outputs off and its inputs word forgotten, until `fault` is reset."""
        self.fault = silent
        self.registers.update({self.DO: 0, self.AO1: 0, self.AO2: 0, self.BUZZER: 0, self.INPUTS_USED: 0})


class Bus:
    """Serves slaves by their ids on a thread of its own. A subclass supplies the framing."""

    def __init__(self, device, slaves):
        self.slaves = slaves
        self.broadcasts = []  # of (address, value)
        self.line = Line(device)
        self._start()

    def __getitem__(self, slave_id):
        return self.slaves[slave_id]

    def unplug(self):
        self._serving = False
        self._thread.join()
        self.line.unplug()

    def plug_in(self):
        self.line.plug_in()
        self._start()

    def _start(self):
        self._serving = True
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        unread = b""
        while self._serving:
            requests, unread = self.unframe(unread + self.line.read())
            for request in requests:
                if request[0] == 0:
                    self.broadcasts.append(struct.unpack(">HH", request[2:]))
                elif (slave := self.slaves.get(request[0])) and (reply := slave.answer(request)):
                    frame, fault = self.frame(reply), slave.fault
                    for piece in fault(frame) if fault else [frame]:
                        self.line.write(piece)


class QuodraBus(Bus):
    """Modules 1 to `count`: bus[1] is the module "1.1" on the first bus."""

    frame = staticmethod(ascii_frame)

    def __init__(self, count=1, device=BUS_DEVICES[0]):
        super().__init__(device, {slot: QuodraModule() for slot in range(1, count + 1)})

    @staticmethod
    def unframe(data):
        *lines, rest = data.split(b"\r\n")
        return [bytes.fromhex(line.rpartition(b":")[2].decode())[:-1] for line in lines], rest


class CO2Bus(Bus):
    frame = staticmethod(rtu_frame)

    def __init__(self, ppm=600, device=BUS_DEVICES[1]):
        self.sensor = Slave({0: ppm})
        super().__init__(device, {45: self.sensor})

    @staticmethod
    def unframe(data):
        whole = len(data) // 8 * 8
        return [data[at:at + 6] for at in range(0, whole, 8)], data[whole:]
