"""The configuration and the database of the real program, when their files or their disk are not as they should be."""

import contextlib
import json
import sqlite3
import subprocess
import tomllib
import urllib.request

import pytest
from morva import URL, CallError, Client, eventually
from test_backup import fill, mount_tmpfs, name_unit, start_simulation

GARBAGE = b"\x00\xff[[not = toml\n" * 20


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


def test_damaged_files_are_reported_and_none_is_destroyed(service):
    replaced = ["config.toml", "equipment-config.toml", "alarms.toml", "morva.db"]
    left_alone = ["alarm-settings.toml", "auto-schedule.toml", "simple-auto-schedule.toml", "server-settings.toml",
                  "persist-values.toml", "programs/storage/S1.toml"]
    for name in replaced + left_alone:
        service.write(f"data/{name}", GARBAGE)
    service.start()
    service.stop()

    for line in ['Failed to load "./data/config.toml"', 'Failed to load "./data/equipment-config.toml"',
                 "[alarm] Failed to load alarms", "Could not decode alarm-settings.toml",
                 "[persist] Failed to load TOML file", "starting with an empty database"]:
        assert line in service.log
    for name in replaced:
        assert [kept.read_bytes() for kept in service.data.glob(f"{name}.corrupt-*")] == [GARBAGE]
    for name in left_alone:
        assert (service.data / name).read_bytes() == GARBAGE


def test_an_unknown_time_zone_ends_the_initialisation_but_not_the_process(service):
    service.write("data/config.toml", "system.tz = '../../../etc/passwd'\n")
    service.start()
    assert "[dispatch]" in service.log and "passwd" in service.log
    assert not (service.data / "morva.db").exists()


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


def test_a_database_that_another_process_holds_is_left_alone(service):
    service.start().stop()
    with contextlib.closing(sqlite3.connect(service.data / "morva.db")) as other:
        other.execute("SELECT count(*) FROM events")
        service.start()
        with Client() as client, pytest.raises(CallError, match="^Unknown method: Init$"):
            client.call("Init", {})
        service.stop()
    assert "database is locked" in service.log
    assert not list(service.data.glob("*.corrupt-*"))


def save_failed(prompts):
    return next((prompt for prompt in prompts or [] if prompt["id"] == "prompts.save_failed"), None)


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
        timers = client.call("GetGPTimerConfigs")
        timers[0]["name"] = "Oven"
        client.call("SaveGPTimerConfigs", timers)
        # The cabinet follows the new set point whatever the card does.
        client.call("SetValue", "set.storage.T", 30)
        client.wait_for_value("cur.cooling_on", 0)
        for browser in (client, other):
            shown = browser.pushes("UIPrompt").next(save_failed)
            assert "config.toml" in save_failed(shown)["args"][0]
            assert "no space left on device" in save_failed(shown)["args"][1]

        filler.unlink()
        for browser in (client, other):
            browser.pushes("UIPrompt").next(lambda prompts: not save_failed(prompts))
    service.kill()

    saved = tomllib.loads((service.data / "config.toml").read_text())
    assert (saved["general"]["name"], saved["gpTimers"][0]["name"]) == ("On a full card", "Oven")
    assert tomllib.loads((service.data / "_run-state.toml").read_text())["t_set"] == 30
    service.start()
    with Client() as client:
        client.init()
        assert client.call("Load", "general")["general"]["name"] == "On a full card"
        client.wait_for_value("set.storage.T", 30)
