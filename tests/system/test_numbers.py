"""Numbers from outside the control engine, through every door: a client's call, a file at start, a restored archive.
The cabinet stores dough at 2 °C on one scripted module in a 9 °C room, and must keep cooling it."""

import json
import math
import re
import tomllib

import pytest
from equipment import REAL_PORTS, QuodraBus, mapping, wire
from morva import CallError, Client, eventually
from test_backup import archive_of

ROOM, COMPRESSOR = 1, 1
MAPPINGS = [mapping("PT", "ROOM_TEMPERATURE", "1.1", ROOM), mapping("DO", "COOLING_PUMP_DOWN_SIGNAL", "1.1", COMPRESSOR)]
RUN_STATE = 'mode = 1\nprogram = "S1"\nt_set = 2.0\nh_set = 85.0\nsimulate = false\n'

# What a client or a damaged file may give for any number, spelled as the reader takes it.
HOSTILE = ["NaN", "Infinity", "-Infinity", "1e308", "-1e308", "-1", "9007199254740992"]
# The words of a refusal that says what was wrong with a number.
REFUSED = re.compile(r"NaN or an infinity|outside its range|outside what|out of range|not a whole number|wider than that type can hold|runs from")
# No number that the program keeps comes near this, however long a counter has run.
LARGEST_KEPT = 1e15


def demo(service):
    """The demo cabinet, whose compressor may start again at once, on the scripted module's wiring."""
    service.as_demo()
    with (service.data / "programs/storage/S1.toml").open("a") as program:
        program.write("delay_start_compressor = 0\n")
    service.write("data/_run-state.toml", RUN_STATE)
    wire(service, MAPPINGS)


def cabinet(service, files=()):
    """The demo cabinet in the 9 °C room, with these files written over its own. Returns the bus of its module."""
    demo(service)
    bus = QuodraBus()
    bus[1].set_temperature(ROOM, 9)
    for name, content in files:
        service.write(f"data/{name}", content)
    service.start(env=REAL_PORTS)
    return bus


@pytest.fixture
def cooler(service):
    module = cabinet(service)[1]
    with Client() as client:
        client.init()
    compressor_runs(module)
    return module


def compressor_runs(module, running=True):
    eventually(lambda: module.relay(COMPRESSOR) == running, "the compressor " + ("on" if running else "off"))


def numbers(record, path=()):
    """The path to every number in a record as the program gives it, of a list its first item's."""
    if isinstance(record, dict):
        for key, item in record.items():
            yield from numbers(item, (*path, key))
    elif isinstance(record, list):
        if record:
            yield from numbers(record[0], (*path, 0))
    elif isinstance(record, (int, float)) and not isinstance(record, bool):
        yield path


def at(record, path):
    for step in path:
        record = record[step]
    return record


def spelled(record, path, number):
    """The record's JSON with `number` at `path`, spelled as given, which may be no JSON."""
    copy = json.loads(json.dumps(record))
    at(copy, path[:-1])[path[-1]] = "@number@"
    return json.dumps(copy).replace('"@number@"', number)


def doors(client):
    """Every record that a client may save: (name, load, save arguments in front of the record)."""
    for section in ("general", "equipment", "modbus-server", "io-bus-devices", "schedule", "simple-schedule"):
        yield section, lambda section=section: client.call("Load", section), ["Save", section]
    yield "alarm settings", lambda: client.call("LoadAlarmSettings"), ["SaveAlarmSettings"]
    yield "timers", lambda: client.call("GetGPTimerConfigs"), ["SaveGPTimerConfigs"]
    for kind, slot in (("storage", "S1"), ("proofing", "P1"), ("defrost", "default"), ("auto", "A1")):
        yield f"{kind} {slot}", lambda kind=kind, slot=slot: client.call("LoadProgram", kind, slot), \
            ["SaveProgram", kind, slot]


def save(client, door, text):
    method, *arguments = door
    return client.begin_spelled(method, "[" + "".join(json.dumps(argument) + "," for argument in arguments) + text + "]").next()


def test_every_number_that_a_client_saves_is_refused_outside_its_range_and_the_cabinet_still_cools(cooler):
    module = cooler
    tried = refused = 0
    with Client() as client:
        client.init()
        for name, load, door in doors(client):
            original = load()
            for path in numbers(original):
                for number in HOSTILE:
                    tried += 1
                    where = f"{name} {'.'.join(map(str, path))} = {number}"
                    try:
                        save(client, door, spelled(original, path, number))
                    except CallError as error:
                        assert REFUSED.search(str(error)), f"{where}: {error}"
                        refused += 1
                        continue
                    kept = at(load(), path)
                    assert math.isfinite(kept) and abs(kept) < LARGEST_KEPT, f"{where} is kept as {kept}"
                    save(client, door, json.dumps(original))
        print(f"{tried} numbers tried, {refused} refused")
        assert tried > 1000 and refused > tried / 2

        assert client.values()["cur.T"] == 9
    compressor_runs(module)
    module.set_temperature(ROOM, -1)
    compressor_runs(module, False)


def test_a_range_a_humidity_or_a_probe_offset_at_1e308_is_refused_and_the_compressor_follows_the_room(cooler):
    module = cooler
    with Client() as client:
        client.init()
        general = client.call("Load", "general")
        for section, key, given in [("system", "ranges", {"dc": [-1e308, 1e308]}), ("system", "ranges", {"dc": [-50, 15]}),
                                    ("storage", "Hrange", [0, 1e308])]:
            with pytest.raises(CallError, match=REFUSED):
                client.call("Save", "general", {**general, section: {**general[section], key: given}})
        for value_id, value in [("set.storage.T", 1e308), ("set.storage.T", -1e308), ("set.storage.H", 1e308),
                                ("set.storage.H", 10)]:
            with pytest.raises(CallError, match="outside its range"):
                client.call("SetValue", value_id, value)
        assert client.call("Load", "general")["system"]["ranges"]["dc"] == [-20, 15]
        program = client.call("LoadProgram", "storage", "S1")
        program["setpoints"].update(fixed=True, t=45)
        with pytest.raises(CallError, match="A fixed set point of 45 °C is outside what a DC program may run at: -20 to 15"):
            client.call("SaveProgram", "storage", "S1", program)

        equipment = client.call("Load", "equipment")
        probe = next(wired for wired in equipment["mappings"] if wired["id"] == "ROOM_TEMPERATURE")
        for offset in (1e308, -1e308, 11):
            probe["offset"] = offset
            with pytest.raises(CallError, match="outside its range -10 to 10"):
                client.call("Save", "equipment", equipment)
        probe["offset"] = -3
        client.call("Save", "equipment", equipment)
        client.wait_for_value("cur.T", 6)

    compressor_runs(module)
    module.set_temperature(ROOM, 1)
    compressor_runs(module, False)
    module.set_temperature(ROOM, 9)
    compressor_runs(module)


DAMAGED = [
    ("config.toml", lambda text: text.replace("dc = [-20.0, 15.0]", "dc = [-1e308, 1e308]")),
    ("equipment-config.toml", lambda text: text.replace("num = 1\n", "num = 1\noffset = 1e308\n", 1)),
    ("programs/storage/S2.toml", lambda text: re.sub(r"= -?\d+(\.\d+)?\b", "= 1e308", text)),
]
# Which an archive never brings: it belongs to this panel.
SWITCHBOARD_STATE = ("switchboard_state.toml",
                     '[Values]\n"set.MODE" = 1.0\n"set.storage.T" = 1e308\n"cur.cooling_on" = 1.0\n"cur.T" = -30.0\n')


def damaged(service):
    """The demo's files with numbers that no cabinet can hold, as (name, content)."""
    demo(service)
    damages = dict(DAMAGED)
    # A restore of programs replaces them all.
    programs = [str(path.relative_to(service.data)) for path in sorted((service.data / "programs").rglob("*.toml"))]
    return [(name, damages.get(name, lambda text: text)((service.data / name).read_text()))
            for name in dict.fromkeys([*damages, *programs])]


@pytest.mark.parametrize("door", ["a file at start", "a restore"])
def test_numbers_from_a_file_or_an_archive_are_bounded_and_the_compressor_follows_the_room(service, door):
    files = damaged(service)
    if door == "a file at start":
        bus = cabinet(service, [*files, SWITCHBOARD_STATE])
    else:
        bus = cabinet(service)
        service.write("data/backup/daily/night.zip", archive_of(files))
        with Client() as client:
            client.init()
            client.call("RestoreBackup", "local", "night.zip", {"general": True, "programs": True, "eqc": True})
        service.wait_for_relaunch()
        # The test's end of the line keeps the port claimed for the program that was; a panel's UART has no other user.
        bus.unplug()
        bus.plug_in()
    module = bus[1]

    with Client() as client:
        client.init()
        assert client.call("Load", "general")["system"]["ranges"]["dc"] == [-30, 15]
        probe = next(wired for wired in client.call("Load", "equipment")["mappings"] if wired["id"] == "ROOM_TEMPERATURE")
        assert probe["offset"] == 10
        s2 = client.call("LoadProgram", "storage", "S2")
        assert all(math.isfinite(at(s2, path)) and abs(at(s2, path)) <= 86400 for path in numbers(s2))
        client.wait_for_value("cur.T", 19)
        client.wait_for_value("sys.eff_tset", 2)
    logged = ["system: ranges: dc: 0: -1e+308 is outside its range -40 to 50, and is taken as -40",
              "mappings: 0: offset: 1e+308 is outside its range -10 to 10, and is taken as 10",
              "The range of dc, -40 to 50 °C, is more than that type can hold; it is taken as -30 to 15",
              "setpoints: t: 1e+308 is outside its range -40 to 50, and is taken as 50"]
    if door == "a file at start":
        logged += ["The saved value of cur.cooling_on is not one that outlasts a restart",
                   "The saved value of cur.T is not one that outlasts a restart"]
    for line in logged:
        assert line in service.log

    # The probe reads 10 K warm at most: cooling stops in a room at -9 °C, where it reads 1 °C.
    compressor_runs(module)
    module.set_temperature(ROOM, -9)
    compressor_runs(module, False)
    assert "Set alarm 35" not in service.log
