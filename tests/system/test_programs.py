"""Program files that are damaged or that the card cannot read, on the real program with a scripted module in a room at
9 °C: whichever program the fault strikes, the dough stays under control and the fault under an alarm."""

import os
import signal
from pathlib import Path

import pytest
from equipment import REAL_PORTS, QuodraBus, mapping, wire
from morva import Client, eventually

ROOM, COOLING = 1, 1
STORAGE_INVALID = 907
DAMAGED_SLOT = "S2"
DAMAGED_FILE = f"programs/storage/{DAMAGED_SLOT}.toml"
PROGRAM = 'name = "{}"\ntype_v2 = "K"\naccessible_in_manual_mode_v2 = true\ndelay_start_compressor = 0\ndefrost_schedule_v2 = []\n'

# Each as a worn card, a cut-short save or a hand edit leaves it. None stands for a file that the system cannot read.
DAMAGE = {
    "empty": b"",
    "blank": b"\n \n",
    "garbled": b"\x00\xff[[not = toml\n" * 20,
    # Whole TOML, and nothing that the listing reads is wrong.
    "wrong type": PROGRAM.format("Rolls").replace("delay_start_compressor = 0", "delay_start_compressor = 0.5").encode(),
    # Not damaged: the program runs with the number held within its range, and its alarm names the file.
    "out of range": (PROGRAM.format("Rolls") + "safe_start_duty_cycle = 4294967296\n").encode(),
    "unreadable": None,
}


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
    service.write(f"data/{DAMAGED_FILE}", PROGRAM.format("Rolls") if damage is None else damage)
    running = "S1" if role == "listed" else DAMAGED_SLOT
    configure(service, running, {"S1": 4.0, DAMAGED_SLOT: 4.0})
    if role != "selected":
        service.write("data/_run-state.toml", f'mode = 1\nprogram = "{running}"\nt_set = 4.0\nh_set = 80.0\n')
    env = dict(REAL_PORTS)
    if damage is None:
        # As on a worn card: every opening of the file fails, though what it holds is whole.
        service.emulator = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", f"./data/{DAMAGED_FILE}",
                            "-e", "trace=open,openat", "-e", "inject=open,openat:error=EIO"]
        # The leak checker of a sanitizer build cannot run under a tracer.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    service.start(env=env)
    return module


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


@pytest.mark.parametrize("role", ["running", "alone", "selected", "listed"])
@pytest.mark.parametrize("fault", DAMAGE)
def test_a_program_file_at_fault_leaves_the_dough_cooled_and_the_file_named_in_an_alarm(service, role, fault):
    damage, bounded = DAMAGE[fault], fault == "out of range"
    module = start(service, role, damage)
    before = {path: path.read_bytes() for path in (service.data / "programs").rglob("*.toml")}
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
        assert listed == ([] if role == "alone" else ["S1"]) + ([DAMAGED_SLOT] if bounded else [])
        assert client.call("Load", "general")["storage"]["program"] == ("S1" if role == "listed" else DAMAGED_SLOT)
    stop(service)

    assert {path: path.read_bytes() for path in (service.data / "programs").rglob("*.toml")} == before
    kept = [copy.read_bytes() for copy in service.data.glob(f"{DAMAGED_FILE}.corrupt-*")]
    assert kept == ([] if damage is None or bounded else [damage])
    if bounded:
        assert f"{DAMAGED_FILE}: safe_start_duty_cycle" in service.log
    else:
        assert f"{DAMAGED_FILE} is damaged" in service.log or damage is None
