"""The configuration and the database of the real program, when their files or their disk are not as they should be."""

import contextlib
import gzip
import io
import json
import os
import signal
import sqlite3
import subprocess
import tomllib
import urllib.request
import zipfile
from pathlib import Path

import pytest
from equipment import REAL_PORTS, QuodraBus, mapping, wire
from morva import URL, CallError, Client, eventually
from test_backup import (DRIVE, EVERYTHING, RAM_DISK, archive_of, fill, finished_job, mount_tmpfs, name_unit,
                         start_simulation)

GARBAGE = b"\x00\xff[[not = toml\n" * 20
DATABASE_CORRUPT = 901
ROOM, COOLING = 1, 1
STORAGE_PROGRAM = 'type_v2 = "K"\naccessible_in_manual_mode_v2 = true\ndelay_start_compressor = 0\ndefrost_schedule_v2 = []\n'


def start_cooler(service, zone="Europe/Copenhagen"):
    """A cabinet that stores dough at 3 °C on a scripted module. Returns the module."""
    module = QuodraBus()[1]
    module.set_temperature(ROOM, 8)
    wire(service, [mapping("PT", "ROOM_TEMPERATURE", "1.1", ROOM), mapping("DO", "COOLING_PUMP_DOWN_SIGNAL", "1.1", COOLING)])
    if not (service.data / "config.toml").is_dir():
        config = (service.dir / "default-config.toml").read_text()
        service.write("data/config.toml", config.replace('tz = "Europe/Copenhagen"', f"tz = {json.dumps(zone)}"))
    service.write("data/programs/storage/1.toml", STORAGE_PROGRAM)
    service.write("data/_run-state.toml", 'mode = 1\nprogram = "1"\nt_set = 3.0\nh_set = 80.0\n')
    service.start(env=REAL_PORTS)
    return module


def follows_its_set_point(module):
    """The page answers, and the cabinet cools while the room is above its set point and stops below it. Returns the
    page's start packet and the active alarms."""
    with urllib.request.urlopen(URL) as page:
        assert page.status == 200 and b"<html" in page.read().lower()
    with Client() as client:
        start = client.init()
        eventually(lambda: module.relay(COOLING), "the cooling")
        module.set_temperature(ROOM, -1)
        eventually(lambda: not module.relay(COOLING), "the cooling to stop")
        return start, [alarm["code"] for alarm in client.call("GetActiveAlarms") or []]


def test_the_first_start_makes_its_files_and_the_unit_name_reaches_the_manifest(service):
    service.start()
    with Client() as client:
        assert client.call("GetProgramDefaults")["storage_type"] == "DC"
        assert client.call("NewProgram", "proofing", "")["type"] == "RC"
    service.stop()
    assert not (service.data / "morva.db-wal").exists()

    service.write("data/config.toml", "general = {name = 'North wall'}\n")
    service.start()
    assert json.load(urllib.request.urlopen(f"{URL}/app.webmanifest"))["short_name"] == "North wall"


@pytest.mark.parametrize("damage", [GARBAGE, b"", b"\n \n"], ids=["garbled", "empty", "blank"])
def test_damaged_files_are_reported_and_none_is_destroyed(service, damage):
    replaced = ["config.toml", "equipment-config.toml", "alarms.toml", "timers.toml", "switchboard_state.toml"]
    kept_aside = ["alarm-settings.toml", "persist-values.toml", "auto-schedule.toml", "simple-auto-schedule.toml",
                  "server-settings.toml", "programs/storage/S1.toml"]
    for name in replaced + kept_aside:
        service.write(f"data/{name}", damage)
    # An empty database file is the database's own way of saying new.
    service.write("data/morva.db", GARBAGE)
    service.start()
    service.stop()

    for line in ['Failed to load "./data/config.toml"', 'Failed to load "./data/equipment-config.toml"',
                 'Failed to load "./data/timers.toml"', "[alarm] Failed to load alarms",
                 "Could not decode alarm-settings.toml", "[persist] Failed to load TOML file",
                 "Failed to load \"./data/auto-schedule.toml\"", "starting with an empty database",
                 "Failed to load state: Failed to decode 'switchboard_state.toml'"]:
        assert line in service.log
    for name in replaced + kept_aside:
        assert [kept.read_bytes() for kept in service.data.glob(f"{name}.corrupt-*")] == [damage], name
    assert [kept.read_bytes() for kept in service.data.glob("morva.db.corrupt-*")] == [GARBAGE]
    for name in kept_aside:
        assert (service.data / name).read_bytes() == damage


def test_an_unknown_time_zone_keeps_the_one_in_force_and_the_cabinet_controlled(service):
    module = start_cooler(service, zone="../../../etc/passwd")
    start, alarms = follows_its_set_point(module)
    # It was not known at the early look either, so the host's zone is in force.
    assert 'the time zone "../../../etc/passwd" is not known, "Local" stays in force' in service.log
    assert "Panic" not in service.log and DATABASE_CORRUPT not in alarms and "recordsInMemory" not in start["state"]
    assert (service.data / "morva.db").exists()


def test_a_configuration_that_cannot_be_read_gives_unsaved_defaults_and_a_controlled_cabinet(service):
    (service.data / "config.toml").mkdir(parents=True)
    start, alarms = follows_its_set_point(start_cooler(service))
    assert "running on defaults, and saving nothing over it" in service.log and "Panic" not in service.log
    assert start["config"]["system"]["tz"] == "Europe/Copenhagen"
    with Client() as client, pytest.raises(CallError, match="could not be read at start"):
        client.call("Save", "general", {"general": {"name": "North wall"}})
    assert (service.data / "config.toml").is_dir()
    assert [path.name for path in service.data.iterdir() if path.name.startswith("config")] == ["config.toml"]


def test_an_empty_configuration_is_reported_and_kept_aside(service):
    service.write("data/config.toml", "")
    service.start().stop()
    assert 'Failed to load "./data/config.toml": the file is empty - using defaults' in service.log
    assert [kept.read_bytes() for kept in service.data.glob("config.toml.corrupt-*")] == [b""]


def active_alarms(client):
    return [alarm["code"] for alarm in client.call("ReadAlarms", 0, 100) or [] if not alarm.get("end")]


@pytest.mark.parametrize("damaged", ["program", "empty program", "run state"])
def test_a_damaged_program_or_run_state_leaves_the_dough_stored_at_its_set_point(service, damaged):
    service.as_demo()
    content = b"" if damaged == "empty program" else GARBAGE
    if damaged.endswith("program"):
        service.write("data/programs/storage/S1.toml", content)
    else:
        # Cut short after the program: the set points are the program's own, 2 °C, not 0 °C.
        service.write("data/_run-state.toml", 'mode = 1\nsimulate = true\nprogram = "S1"\n')
    service.start()
    with Client() as client:
        start_simulation(client)
        client.wait_for_value("sys.eff_tset", 2)
        assert client.values()["set.MODE"] == 1
        assert client.call("GetRunningProgram", "storage")["slot"] == "S1"
        for set_point, cooling in [(-20, 1), (15, 0)]:
            client.call("SetValue", "set.storage.T", set_point)
            client.wait_for_value("cur.cooling_on", cooling)
        if damaged.endswith("program"):
            assert 907 in active_alarms(client) and 904 not in active_alarms(client)
            assert "programs/storage/S1.toml is damaged" in service.log
            assert [kept.read_bytes() for kept in service.data.glob("programs/storage/S1.toml.corrupt-*")] == [content]
        else:
            assert "has lost its set points; those remembered for the program are taken, else its own" in service.log


def alarm_texts(client, code):
    return [alarm.get("text", "") for alarm in client.call("GetActiveAlarms") or [] if alarm["code"] == code]


@pytest.mark.parametrize("content", ["", "# Nothing is wired yet.\n"], ids=["empty", "a comment"])
@pytest.mark.parametrize("damage", ["at start", "restored"])
def test_a_wiring_that_is_lost_leaves_the_cabinet_cooling_on_its_last_good_copy(service, damage, content):
    module = start_cooler(service)
    follows_its_set_point(module)
    service.stop()
    if damage == "at start":
        service.write("data/equipment-config.toml", content)
    else:
        # The archive would put another card's copies in place of this one's, too.
        DRIVE.mkdir(parents=True)
        (DRIVE / "empty.zip").write_bytes(archive_of([
            ("equipment-config.toml", content), ("equipment-config.toml.last-good", content),
            ("equipment-config.toml.corrupt-20200101-000000", content)]))
        # Away from the scripted bus, which a program that relaunches itself does not find again.
        service.start()
        with Client() as client:
            client.init()
            client.call("RestoreBackup", "usb", "usb0/empty.zip", {"eqc": True})
        service.wait_for_relaunch()
        service.stop()
    service.start(env=REAL_PORTS)
    module.set_temperature(ROOM, 8)

    start, alarms = follows_its_set_point(module)
    assert DATABASE_CORRUPT in alarms
    with Client() as client:
        assert [text for text in alarm_texts(client, DATABASE_CORRUPT) if "equipment-config.toml is damaged" in text]
    assert [kept.read_bytes() for kept in service.data.glob("equipment-config.toml.corrupt-*")] == [content.encode()]
    assert b"COOLING_PUMP_DOWN_SIGNAL" in (service.data / "equipment-config.toml.last-good").read_bytes()
    assert (service.data / "equipment-config.toml").read_text() == content


def test_a_backup_of_a_cabinet_on_its_last_good_wiring_holds_the_wiring_in_use(service):
    module = start_cooler(service)
    follows_its_set_point(module)
    service.stop()
    service.write("data/equipment-config.toml", "")
    service.start(env=REAL_PORTS)
    with Client() as client:
        client.init()
        with urllib.request.urlopen(f"{URL}/cmd/get-backup?job={finished_job(client)}&filename=mine.zip") as download:
            backup = download.read()
    with zipfile.ZipFile(io.BytesIO(backup)) as archive:
        assert b"COOLING_PUMP_DOWN_SIGNAL" in archive.read("equipment-config.toml")
        assert not [name for name in archive.namelist() if ".corrupt-" in name or ".last-good" in name]

    # On a new card the backup brings back a cabinet that cools, with no alarm of a damaged wiring.
    service.stop()
    subprocess.run(["find", service.data, "-mindepth", "1", "-delete"], check=True)
    DRIVE.mkdir(parents=True)
    (DRIVE / "mine.zip").write_bytes(backup)
    service.start()
    with Client() as client:
        client.init()
        client.call("RestoreBackup", "usb", "usb0/mine.zip", EVERYTHING)
    service.wait_for_relaunch()
    service.stop()
    service.start(env=REAL_PORTS)
    module.set_temperature(ROOM, 8)
    start, alarms = follows_its_set_point(module)
    assert DATABASE_CORRUPT not in alarms
    assert b"COOLING_PUMP_DOWN_SIGNAL" in (service.data / "equipment-config.toml").read_bytes()


def timers_in(service):
    return tomllib.loads((service.data / "timers.toml").read_text())["timers"]


def test_timers_that_could_not_be_read_at_start_are_never_saved_over(service):
    service.as_demo()
    service.write("data/timers.toml", '[[timers]]\nid = 1\nduration = 42\nstate = "stopped"\nisGP = false\n')
    before = (service.data / "timers.toml").read_bytes()
    # As on a worn card: every opening of the file fails, though what it holds is whole.
    service.emulator = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", "./data/timers.toml",
                        "-e", "trace=open,openat", "-e", "inject=open,openat:error=EIO"]
    service.start(env={"ASAN_OPTIONS": "detect_leaks=0"})
    with Client() as client:
        start_simulation(client)
        client.call("TimerAdd", 5)
        client.call("SetValue", "set.MODE", 1)
        client.wait_for_value("cur.cooling_on", 1)
    service.wait_for_log("timers.toml could not be read at start, and nothing is saved over it")
    assert "[timers] WARN: Failed to load timers" in service.log
    tracer = service.process.pid
    program = int(Path(f"/proc/{tracer}/task/{tracer}/children").read_text().split()[0])
    os.kill(program, signal.SIGTERM)
    assert service.process.wait(60) == 0
    assert (service.data / "timers.toml").read_bytes() == before
    assert not list(service.data.glob("timers.toml.corrupt-*"))


def test_a_program_folder_that_the_system_cannot_read_loses_no_program_and_no_selection(service):
    service.as_demo()
    # As with a process that has run out of descriptors: every opening of the folder fails.
    service.emulator = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", "./data/programs/storage",
                        "-e", "trace=open,openat", "-e", "inject=open,openat:error=EMFILE"]
    # The leak checker of a sanitizer build cannot run under a tracer, and would fail the clean stop below.
    service.start(env={"ASAN_OPTIONS": "detect_leaks=0"})
    with Client() as client:
        start_simulation(client)
        client.wait_for_value("sys.eff_tset", 2)
        name_unit(client, "Out of descriptors")
        assert client.call("Load", "general")["storage"]["program"] == "S1"
        client.call("SetValue", "set.storage.T", -20)
        client.wait_for_value("cur.cooling_on", 1)
        assert not {903, 904, 905} & set(active_alarms(client))
        assert client.values()["set.MODE"] == 1
    assert "Cannot list the storage programs" in service.log
    assert "No storage programs available" not in service.log
    # The program itself, and not the tracer, is to stop cleanly.
    tracer = service.process.pid
    program = int(Path(f"/proc/{tracer}/task/{tracer}/children").read_text().split()[0])
    os.kill(program, signal.SIGTERM)
    assert service.process.wait(60) == 0


def test_a_full_disk_does_not_cost_the_database(service):
    service.data.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", service.data], check=True)
    service.start().stop()
    with contextlib.closing(sqlite3.connect(service.data / "morva.db")) as database:
        # Opening now has to write, in order to make the table again.
        database.execute("DROP TABLE alarms")
    before = (service.data / "morva.db").read_bytes()
    with contextlib.suppress(OSError):
        service.write("data/filler", bytes(1 << 20))

    service.start().stop()
    assert "database or disk is full" in service.log
    assert (service.data / "morva.db").read_bytes() == before
    assert not list(service.data.glob("*.corrupt-*"))


def test_a_database_that_another_process_holds_is_left_alone_and_the_cabinet_controlled(service):
    service.start().stop()
    before = (service.data / "morva.db").read_bytes()
    with contextlib.closing(sqlite3.connect(service.data / "morva.db")) as other:
        other.execute("SELECT count(*) FROM events")
        start, alarms = follows_its_set_point(start_cooler(service))
        service.stop()
    assert "database is locked" in service.log and "lost then" in service.log
    assert DATABASE_CORRUPT in alarms and start["state"]["recordsInMemory"]
    assert (service.data / "morva.db").read_bytes() == before
    assert not list(service.data.glob("*.corrupt-*"))


def test_a_ram_disk_too_full_for_the_database_leaves_the_copy_on_flash_and_the_cabinet_controlled(service):
    mount_tmpfs(RAM_DISK, "1m")
    with contextlib.closing(sqlite3.connect(service.dir / "stored.db")) as stored:
        stored.execute("CREATE TABLE events (series BLOB, key BLOB, value BLOB NOT NULL, PRIMARY KEY (series, key))")
        stored.execute("INSERT INTO events VALUES ('', x'00', 'baked yesterday')")
        stored.commit()
    copy = gzip.compress((service.dir / "stored.db").read_bytes())
    service.write("data/morva.db.gz", copy)
    fill(RAM_DISK)

    start, alarms = follows_its_set_point(start_cooler(service))
    service.stop()
    assert "Error restoring the database to ramdisk" in service.log and "lost then" in service.log
    assert DATABASE_CORRUPT in alarms and start["state"]["recordsInMemory"]
    assert (service.data / "morva.db.gz").read_bytes() == copy
    assert not list(service.data.glob("*.corrupt-*")) and not (service.data / "morva.db").exists()


def save_failed(prompts):
    return next((prompt for prompt in prompts or [] if prompt["id"] == "prompts.save_failed"), None)


def test_a_card_turned_read_only_is_told_as_such_and_what_waits_in_the_operators_words(service):
    service.as_demo().start()
    with Client() as client:
        start_simulation(client)
        client.call("SetValue", "set.MODE", 1)
        client.wait_for_value("cur.cooling_on", 1)
        # As a worn card that the kernel has remounted: what is open stays writable, nothing new can be made.
        subprocess.run(["mount", "--bind", service.data, service.data], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", service.data], check=True)
        try:
            name_unit(client, "Read-only")
            shown = save_failed(client.pushes("UIPrompt").drain()[-1])
            assert "settings" in shown["args"][0] and shown["args"][1] == "readOnly"
        finally:
            subprocess.run(["umount", "-l", service.data], check=True)
        client.pushes("UIPrompt").next(lambda prompts: not save_failed(prompts))
    service.stop()
    assert tomllib.loads((service.data / "config.toml").read_text())["general"]["name"] == "Read-only"


def test_on_a_full_card_every_answered_save_is_shown_as_waiting_and_kept_until_there_is_room(service):
    mount_tmpfs(service.data, "4m")
    service.as_demo().start()
    with Client() as client, Client() as other:
        start_simulation(client)
        other.init()
        client.call("SetValue", "set.MODE", 1)
        client.wait_for_value("cur.cooling_on", 1)
        filler = fill(service.data)

        name_unit(client, "On a full card")
        # Its answer waits until the save has been tried, so that the screen has heard by then that it is not written.
        assert "settings" in save_failed(client.pushes("UIPrompt").drain()[-1])["args"][0]
        timers = client.call("GetGPTimerConfigs")
        timers[0]["name"] = "Oven"
        client.call("SaveGPTimerConfigs", timers)
        # The cabinet follows the new set point whatever the card does.
        client.call("SetValue", "set.storage.T", 15)
        client.wait_for_value("cur.cooling_on", 0)
        for browser in (client, other):
            # In the operator's words, the cause as a code that each screen says in its language; no file, no errno.
            shown = save_failed(browser.pushes("UIPrompt").next(
                lambda prompts: {"settings", "setpoints"} <= set((save_failed(prompts) or {"args": [[]]})["args"][0])))
            assert shown["args"][1] == "full"
            assert ".toml" not in json.dumps(shown) and "space" not in json.dumps(shown)

        filler.unlink()
        for browser in (client, other):
            browser.pushes("UIPrompt").next(lambda prompts: not save_failed(prompts))
    service.kill()

    saved = tomllib.loads((service.data / "config.toml").read_text())
    assert (saved["general"]["name"], saved["gpTimers"][0]["name"]) == ("On a full card", "Oven")
    assert tomllib.loads((service.data / "_run-state.toml").read_text())["t_set"] == 15
    service.start()
    with Client() as client:
        client.init()
        assert client.call("Load", "general")["general"]["name"] == "On a full card"
        client.wait_for_value("set.storage.T", 15)


def test_a_start_on_a_card_turned_read_only_cools_answers_and_says_why(service):
    module = start_cooler(service)
    follows_its_set_point(module)
    service.stop()
    # As the kernel does to a worn card (errors=remount-ro).
    subprocess.run(["mount", "--bind", service.data, service.data], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", service.data], check=True)
    service.start(env=REAL_PORTS)
    module.set_temperature(ROOM, 8)

    start, alarms = follows_its_set_point(module)
    assert DATABASE_CORRUPT in alarms and start["state"]["recordsInMemory"]
    assert "[main] The data folder cannot be written: chmod ./data: read-only file system" in service.log
    with Client() as client, Client() as other:
        assert [text for text in alarm_texts(client, DATABASE_CORRUPT) if "./data cannot be written" in text]
        client.init()
        other.init()
        # A change is answered, followed and kept while the card refuses it.
        client.call("SetValue", "set.storage.T", -5)
        for browser in (client, other):
            browser.pushes("UIPrompt").next(save_failed)
        eventually(lambda: module.relay(COOLING), "the cooling down to the new set point")

        subprocess.run(["mount", "-o", "remount,bind,rw", service.data], check=True)
        for browser in (client, other):
            browser.pushes("UIPrompt").next(lambda prompts: not save_failed(prompts), timeout=30)
    assert tomllib.loads((service.data / "_run-state.toml").read_text())["t_set"] == -5
