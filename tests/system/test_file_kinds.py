"""Whatever kind of file the card holds where the program keeps a settings, program or state file, the start finishes,
the cabinet is controlled, an alarm names the file and a stop is obeyed."""

import ctypes
import json
import os
import shutil
import socket
import stat
import struct
import subprocess
import urllib.request

import pytest
from equipment import REAL_PORTS
from morva import PORT, URL, Client, eventually
from test_state import COOLING, DATABASE_CORRUPT, ROOM, start_cooler

IN_OPEN, IN_ISDIR = 0x20, 0x40000000
# What a damaged file must not cost: a start, a stop and the control of the dough each take seconds.
BRIEFLY = 20
PROGRAM_KINDS = ["storage", "proofing", "defrost", "auto"]


class Opened:
    """The names of the files opened in the watched folders, as the kernel tells them (inotify)."""

    def __init__(self, root, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self.fd >= 0
        self.folders = {self.libc.inotify_add_watch(self.fd, str(folder).encode(), IN_OPEN): folder.relative_to(root)
                        for folder in folders}
        self.names = set()

    def take(self):
        while True:
            try:
                events = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                return self.names
            offset = 0
            while offset < len(events):
                watch, mask, _, length = struct.unpack_from("iIII", events, offset)
                name = events[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                offset += 16 + length
                if name and not mask & IN_ISDIR:
                    self.names.add(str(self.folders[watch] / name))

    def close(self):
        os.close(self.fd)


def is_settings_or_state(name):
    """Leaves out the database, which has owners of its own, and what is kept aside."""
    return not name.startswith("morva.db") and ".corrupt-" not in name


def files_of_the_program(service):
    """Every file that the program opens in its data folder while it starts, controls, and saves each of its settings
    sections once: its own list, so that a file that it comes to keep is covered without a word here."""
    folders = [service.data] + [service.data / "programs" / kind for kind in PROGRAM_KINDS]
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
    opened = Opened(service.dir, folders)
    try:
        module = start_cooler(service)
        with Client() as client:
            client.init()
            eventually(lambda: module.relay(COOLING), "the cooling")
            for section in ["general", "schedule", "simple-schedule", "equipment", "modbus-server",
                            "io-bus-devices"]:
                client.call("Save", section, client.call("Load", section) or {})
            client.call("Save", "auto-start", {"exclusions": ["2026-12-24"]})
            client.call("SaveAlarmSettings", client.call("LoadAlarmSettings"))
            client.call("SaveGPTimerConfigs", client.call("GetGPTimerConfigs"))
            client.call("SetFirewall", client.call("GetFirewall")["config"], "")
            client.call("GetProgramDefaults")
        service.stop()
        # A file that is saved is opened under the name of its new content.
        names = sorted({path.split("/", 1)[1].removesuffix(".$$$") for path in opened.take() if path.startswith("data/")})
    finally:
        opened.close()
    return module, [name for name in names if is_settings_or_state(name)]


def started_and_controlled(service, module, name):
    """What the cabinet gets with `name` damaged: the faults, in words, none when all is well. An alarm names the file
    (901, or the alarm of a program's kind), unless `name` is empty."""
    faults = []
    service.spawn(env=REAL_PORTS)
    try:
        eventually(lambda: socket.socket().connect_ex(("127.0.0.1", PORT)) == 0, "the HTTP port", timeout=BRIEFLY)
        # A start that waits on the file serves no page and answers no call.
        with urllib.request.urlopen(URL, timeout=BRIEFLY) as page:
            assert page.status == 200
        with Client() as client:
            client.call("Id", timeout=BRIEFLY)
            client.init()
            module.set_temperature(ROOM, 8)
            eventually(lambda: module.relay(COOLING), "the cooling in an 8 °C room", timeout=BRIEFLY)
            # Whichever set point it runs on: its own, or a program's defaults when the program is what is damaged.
            below = client.values()["sys.eff_tset"] - 4
            module.set_temperature(ROOM, below)
            eventually(lambda: not module.relay(COOLING), f"the cooling to stop at {below} °C", timeout=BRIEFLY)
            named = lambda: [alarm["code"] for alarm in client.call("GetActiveAlarms") or []
                             if alarm.get("dev") == name or name in alarm.get("text", "")]
            # The records' own 901 names no file.
            eventually(lambda: named() if name else DATABASE_CORRUPT in named(), f"an alarm naming {name or 'the records'}",
                       timeout=BRIEFLY)
    except Exception as fault:  # noqa: BLE001 - each case is told, whatever went wrong in it
        faults.append(f"{type(fault).__name__}: {str(fault).splitlines()[0] if str(fault) else ''}")
    service.process.terminate()
    try:
        if (status := service.process.wait(15)) != 0:
            faults.append(f"the program ended with status {status}")
    except subprocess.TimeoutExpired:
        service.kill()
        faults.append("SIGTERM was not obeyed within 15 s")
    return faults


KINDS = {
    "fifo": (lambda path: os.mkfifo(path), lambda about: stat.S_ISFIFO(about.st_mode)),
    "symlink to /dev/zero": (lambda path: os.symlink("/dev/zero", path), lambda about: stat.S_ISLNK(about.st_mode)),
    # Sparse: it costs the card nothing, and reading it whole would cost the program its memory.
    "huge": (lambda path: os.truncate(path, 256 << 20), lambda about: about.st_size == 256 << 20),
}


@pytest.mark.parametrize("kind", KINDS)
def test_each_file_of_the_program_as_no_file_leaves_the_cabinet_controlled_and_alarmed(service, kind):
    make, is_made = KINDS[kind]
    module, names = files_of_the_program(service)
    assert {"config.toml", "equipment-config.toml", "io-bus-devices.toml", "alarm-settings.toml", "timers.toml",
            "_run-state.toml", "programs/storage/1.toml", "firewall.toml"} <= set(names), names
    good = service.dir.with_name(service.dir.name + "-good")
    shutil.copytree(service.data, good, symlinks=True)

    faults = {}
    for name in names:
        shutil.rmtree(service.data)
        shutil.copytree(good, service.data, symlinks=True)
        path = service.data / name
        if kind != "huge":
            path.unlink()
        make(path)
        faults[name] = started_and_controlled(service, module, name)
        # Kept as it was under a name of its own, at no cost on the card, before anything was saved in its place.
        if not [kept for kept in service.data.glob(f"{name}.corrupt-*") if is_made(os.lstat(kept))]:
            faults[name].append("not kept aside")
    print("What each file cost the cabinet:", json.dumps(faults, indent=1))
    assert not {name: found for name, found in faults.items() if found}


@pytest.mark.parametrize("kind", ["fifo", "symlink to /dev/zero"])
def test_a_database_that_is_no_file_is_left_as_it_is_and_the_records_kept_in_memory(service, kind):
    make, is_made = KINDS[kind]
    module = start_cooler(service)
    service.stop()
    database = service.data / "morva.db"
    database.unlink()
    make(database)
    # Its alarm is the records' own, which names no file.
    assert started_and_controlled(service, module, "") == []
    assert "is not a regular file" in service.log and is_made(os.lstat(database))
