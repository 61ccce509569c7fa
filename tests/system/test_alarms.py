"""Faults that last, on the real program in a 9 °C room: an acknowledgement silences the buzzer and the external alarm
output, the alarm stays in sight as active and acknowledged, it ends when its fault ends, and a new fault is new."""

import contextlib
import itertools
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import time
import tomllib
from pathlib import Path

import pytest
from equipment import REAL_PORTS, QuodraBus, QuodraModule, mapping, wire
from morva import REPOSITORY, Client, eventually, mbpoll
from test_backup import RAM_DISK, fill, mount_tmpfs

ROOM, COOLING, EXTERNAL_ALARM = 1, 1, 2
ALARM_PATTERN, SILENCE = 2, 0
DEAD_PROBE = 0
DATABUS_ERROR, SENSOR_FAULT, DATABASE_CORRUPT = 101, 40, 901
SET_POINT, ACTIVE_ALARMS = 6, 9  # the Modbus slave's registers
DATA = "data"
GARBAGE = b"\x00\xff[[not = toml\n" * 20
SETTINGS_FILES = sorted(set(re.findall(r'(?:\bFileName|generalName|equipmentName) = "([\w-]+\.toml)"', "".join(
    path.read_text() for path in (REPOSITORY / "src").rglob("*.[ch]*")))))
STORAGE_PROGRAM = 'type_v2 = "K"\naccessible_in_manual_mode_v2 = true\ndelay_start_compressor = 0\ndefrost_schedule_v2 = []\n'


def start_storing(service, modules=1, env=None):
    """Stores dough at 3 °C in a 9 °C room on scripted modules, the first of which carries the buzzer and the external
    alarm output. Returns the bus."""
    bus = QuodraBus(modules)
    bus[1].set_temperature(ROOM, 9)
    wire(service, [mapping("PT", "ROOM_TEMPERATURE", "1.1", ROOM),
                   mapping("DO", "COOLING_PUMP_DOWN_SIGNAL", "1.1", COOLING),
                   mapping("DO", "EXTERNAL_ALARM_SIGNAL", "1.1", EXTERNAL_ALARM)], modules=modules)
    service.write("data/programs/storage/1.toml", STORAGE_PROGRAM)
    service.write("data/_run-state.toml", 'mode = 1\nprogram = "1"\nt_set = 3.0\nh_set = 80.0\n')
    service.start(env={**REAL_PORTS, **(env or {})})
    return bus


def of(code, dev):
    return lambda alarm: (alarm["code"], alarm.get("dev", "")) == (code, dev)


def listed(client, code, dev=""):
    return list(filter(of(code, dev), client.call("GetActiveAlarms") or []))


def history(client, code, dev=""):
    active = client.call("GetActiveAlarms") or []
    return [alarm for alarm in filter(of(code, dev), client.call("ReadAlarms", 0, 1000) or []) if alarm not in active]


def sounding(module):
    return module.read(QuodraModule.BUZZER) == ALARM_PATTERN and module.relay(EXTERNAL_ALARM)


def silent(module):
    return module.read(QuodraModule.BUZZER) == SILENCE and not module.relay(EXTERNAL_ALARM)


def acknowledge_while_it_lasts(client, module, code, dev=""):
    """Acknowledges, twice, what sounds for the alarm. Returns its entry, which stays active and acknowledged."""
    eventually(lambda: sounding(module) and listed(client, code, dev), f"alarm {code} sounding")
    [raised] = listed(client, code, dev)
    past = len(history(client, code, dev))
    client.call("AckAlarms")
    eventually(lambda: silent(module), "the buzzer and the external alarm output to go off")
    client.call("AckAlarms")
    # A fault that is told again and again, and the control ticks, bring none of it back.
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        assert silent(module)
        time.sleep(0.05)
    [silenced] = listed(client, code, dev)
    assert "end" not in silenced and silenced["ack"] >= raised["start"]
    assert {key: value for key, value in silenced.items() if key != "ack"} == raised
    assert len(history(client, code, dev)) == past
    assert all(alarm.get("ack") for alarm in client.call("GetActiveAlarms"))
    return silenced


def is_gone(client, code, dev=""):
    return not listed(client, code, dev)


@pytest.mark.parametrize("fault", ["a silent module", "a dead probe"])
def test_an_acknowledged_equipment_fault_is_quiet_while_it_lasts_and_gone_when_it_ends(service, fault):
    bus = start_storing(service, modules=2)
    module = bus[1]
    code = DATABUS_ERROR if fault == "a silent module" else SENSOR_FAULT
    with Client() as client:
        client.init()
        eventually(lambda: module.relay(COOLING), "the cooling")
        for occurrence in range(2):
            if fault == "a silent module":
                bus[2].lose_power()
            else:
                module.registers[QuodraModule.PT[ROOM]] = DEAD_PROBE
            silenced = acknowledge_while_it_lasts(client, module, code)
            if fault == "a dead probe":
                # The alarm is what keeps the compressor off without a room temperature.
                assert not module.relay(COOLING)

            if fault == "a silent module":
                bus[2].fault = None
            else:
                module.set_temperature(ROOM, 9)
            eventually(lambda: is_gone(client, code), f"alarm {code} to end")
            [ended] = [alarm for alarm in history(client, code) if alarm["start"] == silenced["start"]]
            assert ended["end"] >= silenced["ack"] and "ack" not in ended
            assert silent(module) and not client.call("GetActiveAlarms")
            eventually(lambda: module.relay(COOLING), "the cooling again")
        assert service.log.count(f"Set alarm {code}") == 2


def test_records_in_memory_are_quiet_once_acknowledged_and_gone_at_a_start_that_opens_the_database(service):
    bus = start_storing(service)
    service.stop()
    for attempt in range(2):
        with contextlib.closing(sqlite3.connect(service.data / "morva.db")) as other:
            other.execute("SELECT count(*) FROM events")
            service.start(env=REAL_PORTS)
            with Client() as client:
                client.init()
                silenced = acknowledge_while_it_lasts(client, bus[1], DATABASE_CORRUPT)
                # Raised before the first reading: the room's climate is not known.
                assert "t" not in silenced and "h" not in silenced
            service.stop()
        service.start(env=REAL_PORTS)
        with Client() as client:
            assert not client.init()["state"].get("recordsInMemory")
            assert is_gone(client, DATABASE_CORRUPT) and len(history(client, DATABASE_CORRUPT)) == attempt + 1
        service.stop()


def slave_reads(register):
    """What a building management system reads in the register of the Modbus slave."""
    return mbpoll("127.0.0.1")[register]


def mount_read_only(data):
    """As the kernel does to a worn card (errors=remount-ro)."""
    subprocess.run(["mount", "--bind", data, data], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", data], check=True)


class ReadOnlyCard:
    """A card that the kernel has remounted read-only, and that is made writable again."""
    words = "read-only"

    def __init__(self, data):
        self.data = data
        self.bound = False

    def fail(self):
        if not self.bound:
            mount_read_only(self.data)
            self.bound = True
        subprocess.run(["mount", "-o", "remount,bind,ro", self.data], check=True)

    def mend(self):
        subprocess.run(["mount", "-o", "remount,bind,rw", self.data], check=True)

    def close(self):
        if self.bound:
            subprocess.run(["umount", "-l", self.data], check=True)


class FullCard:
    """A card with no room left, until a file is deleted. Made before anything is written to it."""
    words = "full"

    def __init__(self, data):
        mount_tmpfs(data, "4m")
        self.data = data
        self.filler = None

    def fail(self, spare=0):
        self.filler = fill(self.data, spare)

    def mend(self):
        self.filler.unlink()

    def close(self):
        pass


class CardFullOfFiles(FullCard):
    """Room for data, but for no new file: a save fails as it begins, not as it writes."""

    def __init__(self, data):
        data.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,nr_inodes=200", "tmpfs", data], check=True)
        self.data = data
        self.filler = data / "fillers"

    def fail(self):
        self.filler.mkdir()
        with contextlib.suppress(OSError):
            for number in itertools.count():
                (self.filler / str(number)).touch()

    def mend(self):
        shutil.rmtree(self.filler)


CARDS = pytest.mark.parametrize("card", [ReadOnlyCard, FullCard, CardFullOfFiles],
                                ids=["read-only", "full", "full of files"])


@CARDS
def test_a_card_that_cannot_be_written_while_running_raises_an_alarm_that_ends_when_it_can_be(service, card):
    card = card(service.data)
    bus = start_storing(service)
    with Client() as client:
        client.init()
        eventually(lambda: bus[1].relay(COOLING), "the cooling")
        try:
            for setpoint in (2, 1):
                card.fail()
                client.call("SetValue", "set.storage.T", setpoint)
                silenced = acknowledge_while_it_lasts(client, bus[1], DATABASE_CORRUPT, DATA)
                assert f"./data cannot be written, the card is {card.words} (" in silenced["text"]
                # The change that could not be saved is in force, and the dough is cooled to it.
                assert client.values()["set.storage.T"] == setpoint and bus[1].relay(COOLING)
                # A building management system reads that set point, and counts the alarm among those active.
                eventually(lambda: slave_reads(SET_POINT) == setpoint * 10 and
                           slave_reads(ACTIVE_ALARMS) == len(client.call("GetActiveAlarms")), "the slave's registers")

                card.mend()
                eventually(lambda: is_gone(client, DATABASE_CORRUPT, DATA), "the alarm to end", timeout=30)
                assert tomllib.loads((service.data / "_run-state.toml").read_text())["t_set"] == setpoint
        finally:
            card.close()


@CARDS
def test_an_alarm_of_a_start_on_a_card_that_cannot_be_written_ends_when_it_can_be_and_stays_ended(service, card):
    card = card(service.data)
    bus = start_storing(service)
    service.stop()
    card.fail()
    try:
        service.start(env=REAL_PORTS)
        with Client() as client:
            client.init()
            [alarm] = eventually(lambda: listed(client, DATABASE_CORRUPT, DATA), "the alarm of the card")
            assert f"./data cannot be written, the card is {card.words} (" in alarm["text"]
            eventually(lambda: bus[1].relay(COOLING), "the cooling")
            client.call("SetValue", "set.storage.T", 2)
            card.mend()
            eventually(lambda: "end" in listed(client, DATABASE_CORRUPT, DATA)[0], "the alarm to end", timeout=30)
            # The change may have come after the save that ended the alarm.
            eventually(lambda: tomllib.loads((service.data / "_run-state.toml").read_text())["t_set"] == 2,
                       "the change to be written")
            client.call("AckAlarms")
            eventually(lambda: silent(bus[1]), "the buzzer and the external alarm output to go off")
        service.stop()
    finally:
        card.close()

    # Kept as active while the card could not be written, and over at a start on a writable one.
    (service.data / "alarms.toml").write_text('[[active]]\ncode = 901\nstart = 1\ndev = "data"\n')
    service.start(env=REAL_PORTS)
    with Client() as client:
        client.init()
        assert all("end" in alarm for alarm in listed(client, DATABASE_CORRUPT, DATA))


def test_a_card_too_full_for_the_copy_of_the_records_raises_the_alarm_until_a_copy_is_made(service):
    mount_tmpfs(RAM_DISK, "16m")
    card = FullCard(service.data)
    # Records that do not shrink when packed: their copy needs more room than any save of the settings.
    with contextlib.closing(sqlite3.connect(RAM_DISK / "morva.db")) as records:
        records.execute("CREATE TABLE ballast AS SELECT randomblob(1 << 20)")
    bus = start_storing(service)
    with Client() as client:
        client.init()
        eventually(lambda: bus[1].relay(COOLING), "the cooling")
        card.fail(spare=256 << 10)
        # A change of mode has the records copied at once.
        for mode in (0, 1):
            client.call("SetValue", "set.MODE", mode)
            service.wait_for_log("Error persisting database", count=mode + 1)
        silenced = acknowledge_while_it_lasts(client, bus[1], DATABASE_CORRUPT, DATA)
        assert "./data cannot be written, the card is full (" in silenced["text"]
        assert "morva.db.gz" in silenced["text"] and "records" in silenced["text"]
        eventually(lambda: bus[1].relay(COOLING), "the cooling")
        # Saves small enough for the room left are made, and the screens do not say otherwise.
        assert not [prompt for prompts in client.pushes("UIPrompt").drain() for prompt in prompts or []
                    if prompt["id"] == "prompts.save_failed"]

        card.mend()
        eventually(lambda: is_gone(client, DATABASE_CORRUPT, DATA), "the alarm to end", timeout=90)
    assert "Database flushed" in service.log


def cannot_open(service, name):
    """As on a worn card: every opening of the file fails, though what it holds may well be whole."""
    service.emulator = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", f"./data/{name}",
                        "-e", "trace=open,openat", "-e", "inject=open,openat:error=EIO"]
    # The leak checker of a sanitizer build cannot run under a tracer, and would fail the clean stop.
    return {"ASAN_OPTIONS": REAL_PORTS["ASAN_OPTIONS"] + ":detect_leaks=0"}


def stop_traced(service):
    """The program, not its tracer, is told to stop."""
    tracer = service.process.pid
    os.kill(int(Path(f"/proc/{tracer}/task/{tracer}/children").read_text().split()[0]), signal.SIGTERM)
    assert service.process.wait(60) == 0


def test_a_configuration_that_cannot_be_read_raises_an_alarm_and_the_cabinet_stays_controlled(service):
    service.write("data/config.toml", 'general = {name = "North wall"}\n')
    bus = start_storing(service, env=cannot_open(service, "config.toml"))
    with Client() as client:
        client.init()
        eventually(lambda: bus[1].relay(COOLING), "the cooling")
        silenced = acknowledge_while_it_lasts(client, bus[1], DATABASE_CORRUPT, "config.toml")
        assert "config.toml cannot be read" in silenced["text"] and "default settings" in silenced["text"]
        bus[1].set_temperature(ROOM, -1)
        eventually(lambda: not bus[1].relay(COOLING), "the cooling to stop")
    stop_traced(service)
    assert (service.data / "config.toml").read_text() == 'general = {name = "North wall"}\n'

    service.emulator = []
    service.start(env=REAL_PORTS)
    with Client() as client:
        client.init()
        assert client.call("Load", "general")["general"]["name"] == "North wall"
        assert is_gone(client, DATABASE_CORRUPT, "config.toml")


def test_the_settings_files_are_all_found():
    assert {"config.toml", "equipment-config.toml", "alarm-settings.toml", "io-bus-devices.toml"} <= set(SETTINGS_FILES)


@pytest.mark.parametrize("name", SETTINGS_FILES)
@pytest.mark.parametrize("cause", ["unreadable", "damaged"])
def test_every_settings_file_that_cannot_be_read_whole_raises_an_alarm_named_by_it(service, name, cause):
    env = {}
    if cause == "damaged":
        service.write(f"data/{name}", GARBAGE)
    else:
        env = cannot_open(service, name)
    service.start(env=env)
    with Client() as client:
        client.init()
        [alarm] = eventually(lambda: listed(client, DATABASE_CORRUPT, name), f"alarm 901 for {name}")
        assert f"{name} {'cannot be read' if cause == 'unreadable' else 'is damaged'} (" in alarm["text"]
        # Whatever else there is to acknowledge, this one lasts as long as the cabinet runs without the file.
        client.call("AckAlarms")
        [acknowledged] = listed(client, DATABASE_CORRUPT, name)
        assert acknowledged["ack"] and "end" not in acknowledged
    if cause == "unreadable":
        stop_traced(service)
