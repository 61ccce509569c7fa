"""Program files that are damaged or that the card cannot read, on the real program with a scripted module in a room at
9 °C: whichever program the fault strikes, the dough stays under control and the fault under an alarm."""

import datetime
import os
import signal
import time
from pathlib import Path
from zoneinfo import ZoneInfo

import pytest
from equipment import REAL_PORTS, QuodraBus, mapping, wire
from morva import Client, eventually

ROOM, COOLING = 1, 1
AUTO = 0
STORAGE1_PHASE, THAWING_PHASE, PROOFING_PHASE = 2, 4, 5
STORAGE_INVALID, PROOFING_INVALID, AUTO_INVALID = 907, 908, 906
DAMAGED_SLOT = "S2"
DAMAGED_FILE = f"programs/storage/{DAMAGED_SLOT}.toml"
PROGRAM = 'name = "{}"\ntype_v2 = "K"\naccessible_in_manual_mode_v2 = true\ndelay_start_compressor = 0\ndefrost_schedule_v2 = []\n'
PROOFING_PROGRAM = 'name = "{}"\ntype_v2 = "RC"\naccessible_in_auto_mode_v2 = true\nheat_delay_after_cooling = 0\n'


OUT_OF_RANGE = "out of range"


def damage(program, whole, bounded):
    """Each kind of damage to a file of this program: `whole` is one of its whole-number fields, set to 0, and `bounded`
    another."""
    rolls = program.format("Rolls")
    return kinds_of_damage(rolls.replace(f"{whole} = 0", f"{whole} = 0.5"), rolls + f"{bounded} = 4294967296\n")


def kinds_of_damage(wrong_type, out_of_range):
    """Each kind of damage to a program file, as a worn card, a cut-short save or a hand edit leaves it, given the file
    with a fraction in a whole-number field and with a number beyond its field's range. None stands for a file that the
    system cannot read."""
    return {
        "empty": b"",
        "blank": b"\n \n",
        "garbled": b"\x00\xff[[not = toml\n" * 20,
        # Whole TOML, and nothing that the listing reads is wrong.
        "wrong type": wrong_type.encode(),
        # Not damaged: the program runs with the number held within its range, and its alarm names the file.
        OUT_OF_RANGE: out_of_range.encode(),
        "unreadable": None,
    }


DAMAGE = damage(PROGRAM, "delay_start_compressor", "safe_start_duty_cycle")
PROOFING_DAMAGE = damage(PROOFING_PROGRAM, "heat_delay_after_cooling", "pid_heat")


def configure(service, selected, setpoints):
    config = (service.dir / "default-config.toml").read_text()
    saved = ", ".join(f'{slot} = [{t}, 80.0]' for slot, t in setpoints.items())
    service.write("data/config.toml", f'{config}\n[storage]\n  program = "{selected}"\n  savedSetpoints = {{ {saved} }}\n')


def start(service, role, damage):
    """A cabinet whose program S2 is damaged: the one that ran when it stopped, the same as the only storage program,
    the one selected for storage, or only one in the list while S1 runs. Returns the scripted module."""
    module = QuodraBus()[1]
    module.set_temperature(ROOM, 9)
    wire(service, [mapping("PT", "ROOM_TEMPERATURE", "1.1", ROOM), mapping("DO", "COOLING_PUMP_DOWN_SIGNAL", "1.1", COOLING)])
    if role != "alone":
        service.write("data/programs/storage/S1.toml", PROGRAM.format("Baguettes"))
    running = "S1" if role == "listed" else DAMAGED_SLOT
    configure(service, running, {"S1": 4.0, DAMAGED_SLOT: 4.0})
    if role != "selected":
        service.write("data/_run-state.toml", f'mode = 1\nprogram = "{running}"\nt_set = 4.0\nh_set = 80.0\n')
    launch(service, DAMAGED_FILE, damage)
    return module


def launch(service, damaged, damage, whole=PROGRAM.format("Rolls")):
    """Writes the damaged program file, or for one that the system cannot read the `whole` one, and starts the
    program."""
    service.write(f"data/{damaged}", whole if damage is None else damage)
    env = dict(REAL_PORTS)
    if damage is None:
        # As on a worn card: every opening of the file fails, though what it holds is whole.
        service.emulator = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", f"./data/{damaged}",
                            "-e", "trace=open,openat", "-e", "inject=open,openat:error=EIO"]
        # The leak checker of a sanitizer build cannot run under a tracer.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    service.start(env=env)


def stop(service):
    """The program itself, and not a tracer, is to stop cleanly."""
    if not service.emulator:
        return service.stop()
    tracer = service.process.pid
    program = int(Path(f"/proc/{tracer}/task/{tracer}/children").read_text().split()[0])
    os.kill(program, signal.SIGTERM)
    assert service.process.wait(60) == 0


def alarms_naming(client, name):
    return [alarm["code"] for alarm in client.call("GetActiveAlarms") or []
            if name in alarm.get("dev", "") or name in alarm.get("text", "")]


def program_files(service):
    return {path: path.read_bytes() for path in (service.data / "programs").rglob("*.toml")}


def assert_kept_aside(service, damaged, kind, damage):
    """A file is kept aside when it is damaged: not when the system could not read it, nor for a number beyond its
    range, which is held within it."""
    kept = [copy.read_bytes() for copy in service.data.glob(f"{damaged}.corrupt-*")]
    assert kept == ([] if damage is None or kind == OUT_OF_RANGE else [damage])
    if kind == OUT_OF_RANGE:
        assert f"{damaged}: " in service.log
    elif damage is not None:
        assert f"{damaged} is damaged" in service.log


@pytest.mark.parametrize("role", ["running", "alone", "selected", "listed"])
@pytest.mark.parametrize("kind", DAMAGE)
def test_a_program_file_at_fault_leaves_the_dough_cooled_and_the_file_named_in_an_alarm(service, role, kind):
    damage = DAMAGE[kind]
    module = start(service, role, damage)
    before = program_files(service)
    with Client() as client:
        start_packet = client.init()
        if role == "selected":
            client.call("SetValue", "set.MODE", 1)
        eventually(lambda: module.relay(COOLING), "the cooling")
        values = client.values()
        assert values["set.MODE"] == 1 and values["set.storage.T"] == 4
        module.set_temperature(ROOM, 2)
        eventually(lambda: not module.relay(COOLING), "the cooling to stop")

        assert alarms_naming(client, DAMAGED_FILE) == [STORAGE_INVALID]
        listed = [program["slot"] for program in start_packet["programs"]["storage"].get("programs", [])]
        assert listed == ([] if role == "alone" else ["S1"]) + ([DAMAGED_SLOT] if kind == OUT_OF_RANGE else [])
        assert client.call("Load", "general")["storage"]["program"] == ("S1" if role == "listed" else DAMAGED_SLOT)
    stop(service)

    assert program_files(service) == before
    assert_kept_aside(service, DAMAGED_FILE, kind, damage)


# Stores the dough at 4 °C until an hour before thawing, thaws it for an hour and proofs it at 30 °C for an hour.
NIGHT = """name = "Night"
pre_cooling = {{t = 4.0, program = "{storage}"}}
retarding = {{t = 4.0, program = "{storage}", proceed = {{action = 3, value = 3600.0}}}}
storage1 = {{t = 4.0, program = "{storage}"}}
thawing = {{curve = 2, duration = 3600, program = "{proofing}"}}
proofing = {{t = 30.0, h = 78.0, duration = 3600, program = "{proofing}"}}
"""


def begin_night(client, ahead=9000):
    """Schedules the bake in two and a half hours, which starts the automatic program in storage, and confirms it."""
    bake = datetime.datetime.fromtimestamp(int(time.time()) + ahead, ZoneInfo("Europe/Copenhagen"))
    day = {"type": "auto", "program": "A1", "time": bake.hour * 3600 + bake.minute * 60 + bake.second}
    client.call("Save", "simple-schedule", {"days": [day] * 7})
    client.call("SetValue", "set.MODE", AUTO)
    client.pushes("UIPrompt").next(lambda prompts: any(
        prompt["id"] == "start_auto_program" for prompt in prompts or []))
    client.call("UIPromptResult", {"group": "auto", "id": "start_auto_program", "result": 0})


def night_cabinet(service, night):
    """A cabinet with the whole S1 and P1, whose automatic program is `night`. Returns the scripted module."""
    module = QuodraBus()[1]
    module.set_temperature(ROOM, 9)
    wire(service, [mapping("PT", "ROOM_TEMPERATURE", "1.1", ROOM), mapping("DO", "COOLING_PUMP_DOWN_SIGNAL", "1.1", COOLING)])
    service.write("data/programs/storage/S1.toml", PROGRAM.format("Baguettes"))
    service.write("data/programs/proofing/P1.toml", PROOFING_PROGRAM.format("Baguettes"))
    service.write("data/programs/auto/A1.toml", night)
    configure(service, "S1", {"S1": 4.0})
    return module


def start_night(service, phase, damage):
    """A cabinet whose automatic program runs the damaged S2 in its storage phases, or the damaged P2 in its warm ones,
    and the whole S1 or P1 in the others. Returns the scripted module."""
    storage = phase == "storage"
    module = night_cabinet(service, NIGHT.format(storage="S2" if storage else "S1", proofing="P1" if storage else "P2"))
    launch(service, f"programs/{phase}/{phase[0].upper()}2.toml", damage)
    return module


@pytest.mark.parametrize("phase", ["storage", "proofing"])
@pytest.mark.parametrize("kind", DAMAGE.keys())
def test_a_program_file_at_fault_leaves_its_automatic_phase_at_its_set_point_and_the_file_named_in_an_alarm(
        service, phase, kind):
    damaged = f"programs/{phase}/{phase[0].upper()}2.toml"
    damage = (DAMAGE if phase == "storage" else PROOFING_DAMAGE)[kind]
    module = start_night(service, phase, damage)
    before = program_files(service)
    with Client() as client:
        client.init()
        begin_night(client)
        eventually(lambda: client.call("GetRunningProgram", "storage")["phase"] == STORAGE1_PHASE, "the storage phase")
        if phase == "storage":
            assert client.call("GetRunningProgram", "storage") == {"slot": "S2", "phase": STORAGE1_PHASE}
            eventually(lambda: module.relay(COOLING), "the cooling")
            assert client.values()["sys.eff_tset"] == 4
            module.set_temperature(ROOM, 2)
            eventually(lambda: not module.relay(COOLING), "the cooling to stop")
            assert alarms_naming(client, damaged) == [STORAGE_INVALID]
        else:
            for number in (THAWING_PHASE, PROOFING_PHASE):
                client.call("Run", "auto.nextPhase")
                eventually(lambda: client.call("GetRunningProgram", "proofing") == {"slot": "P2", "phase": number},
                           f"phase {number}")
            # The set point climbs from the room's towards the phase's, and nothing cools the 9 °C room meanwhile.
            eventually(lambda: client.values()["sys.eff_tset"] > 9, "the set point to climb")
            assert not module.relay(COOLING)
            assert alarms_naming(client, damaged) == [PROOFING_INVALID]
    stop(service)

    assert program_files(service) == before
    assert_kept_aside(service, damaged, kind, damage)


def test_a_program_saved_over_a_damaged_one_takes_over_in_its_automatic_phase(service):
    module = start_night(service, "storage", DAMAGE["garbled"])
    with Client() as client:
        client.init()
        begin_night(client)
        eventually(lambda: module.relay(COOLING), "the cooling")
        assert alarms_naming(client, "programs/storage/S2.toml") == [STORAGE_INVALID]

        program = client.call("LoadProgram", "storage", "S1")
        program.update(name="Rolls", setpoints={"fixed": True, "t": 2.0, "h": 80.0})
        client.call("SaveProgram", "storage", "S2", program)
        # Its own set point takes over from the phase's, as it does for a whole program that is edited.
        client.wait_for_value("sys.eff_tset", 2)
        assert client.call("GetRunningProgram", "storage") == {"slot": "S2", "phase": STORAGE1_PHASE}
        eventually(lambda: all(alarm.get("end") for alarm in client.call("GetActiveAlarms")
                               if alarm["code"] == STORAGE_INVALID), "the alarm to end")
        assert module.relay(COOLING)
    stop(service)
    assert b'name = "Rolls"' in (service.data / "programs/storage/S2.toml").read_bytes()


AUTO_FILE = "programs/auto/A1.toml"
WHOLE_NIGHT = NIGHT.format(storage="S1", proofing="P1")
AUTO_DAMAGE = kinds_of_damage(WHOLE_NIGHT.replace("duration = 3600", "duration = 0.5", 1),
                              WHOLE_NIGHT + "[cooling]\nfactor = 4294967296\n")
def phase_of(client):
    return client.call("GetRunningProgram", "storage")["phase"]


# A program of defaults stores dough at 0 °C, and pre-cools the empty room to -8 °C.
DEFAULT_SETPOINTS = {"running": 0, "scheduled": -8}


@pytest.mark.parametrize("role", ["running", "scheduled"])
@pytest.mark.parametrize("kind", AUTO_DAMAGE.keys())
def test_an_automatic_program_whose_own_file_is_at_fault_goes_on_cooling_on_defaults_with_the_file_named_in_an_alarm(
        service, role, kind):
    """The night's program is damaged while it runs, and the cabinet restarts, as after a power cut; or it is damaged
    before the schedule starts it. A bake eight hours ahead leaves a program of defaults time to store the dough."""
    damage = AUTO_DAMAGE[kind]
    module = night_cabinet(service, WHOLE_NIGHT)
    if role == "scheduled":
        launch(service, AUTO_FILE, damage, whole=WHOLE_NIGHT)
    else:
        service.start(env=REAL_PORTS)
        with Client() as client:
            client.init()
            begin_night(client, ahead=8 * 3600)
            for phase in ("preCooling", "retarding"):
                service.wait_for_log(f"-> {phase}")
                client.call("Run", "auto.nextPhase")
            eventually(lambda: phase_of(client) == STORAGE1_PHASE, "the storage phase")
            eventually(lambda: module.relay(COOLING), "the cooling")
            assert client.values()["sys.eff_tset"] == 4
        stop(service)
        launch(service, AUTO_FILE, damage, whole=WHOLE_NIGHT)
    before = program_files(service)
    with Client() as client:
        client.init()
        if role == "scheduled":
            begin_night(client, ahead=8 * 3600)
            service.wait_for_log("-> preCooling")
        else:
            eventually(lambda: phase_of(client) == STORAGE1_PHASE, "the storage phase")
        eventually(lambda: module.relay(COOLING), "the cooling")
        setpoint = 4 if kind == OUT_OF_RANGE else DEFAULT_SETPOINTS[role]
        assert client.values()["sys.eff_tset"] == setpoint
        module.set_temperature(ROOM, setpoint - 2)
        eventually(lambda: not module.relay(COOLING), "the cooling to stop")
        assert alarms_naming(client, AUTO_FILE) == [AUTO_INVALID]
    stop(service)

    assert program_files(service) == before
    assert_kept_aside(service, AUTO_FILE, kind, damage)
