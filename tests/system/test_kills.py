"""The real program killed at random moments of its work: every start succeeds, and finds its files whole and its
history complete."""

import contextlib
import itertools
import json
import os
import random
import sqlite3
import threading
import time
import tomllib
import zipfile

import pytest
from morva import Client
from test_backup import DRIVE, EVERYTHING, name_unit, start_simulation

pytestmark = pytest.mark.soak

KILLS = 25  # for each kind of work, so 100 in all


def save(client, number):
    name_unit(client, f"Cabinet {number}")
    client.call("SetValue", "set.storage.T", number % 8)
    program = client.call("LoadProgram", "storage", "S2")
    program["t"] = number % 8
    client.call("SaveProgram", "storage", "S2", program)


def log(client, number):
    # Each change of the test alarms records an event, and saves the alarms too. One byte tells apart the records of a
    # second, so a cabinet never makes more than 256 in one.
    client.call("TestAlarms", number % 2 == 0, number % 2 == 1)
    time.sleep(0.01)


def back_up(client, number):
    client.call("BackupToFile", str(DRIVE), f"weekly-{number % 3}")


def restore(client, number):
    client.call("RestoreBackup", "usb", "usb0/saved.zip", EVERYTHING if number % 2 else {"general": True})


def events(client):
    return {json.dumps(event, sort_keys=True) for event in client.call("ReadEvents", 0, 100000) or []}


def work(client, step, recorded):
    """Does the step again and again, and notes the events that the program has recorded, until it is killed."""
    with contextlib.suppress(ConnectionError, AssertionError):
        for number in itertools.count():
            step(client, number)
            if step is not restore:
                recorded |= events(client)


def assert_whole(service):
    for path in service.data.rglob("*.toml"):
        try:
            tomllib.loads(path.read_text())
        except (tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
            raise AssertionError(f"{path} is damaged: {error}") from None
    with contextlib.closing(sqlite3.connect(service.data / "morva.db")) as database:
        assert database.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
    # An archive is written under a name of its own first, which a kill may leave behind; the backups never list it.
    for path in DRIVE.glob("*.zip"):
        assert zipfile.ZipFile(path).testzip() is None, f"{path} is damaged"


@pytest.mark.parametrize("step", [save, log, back_up, restore])
def test_a_kill_at_any_moment_leaves_whole_files_and_the_recorded_events(service, step):
    seed = int(os.environ.get("MORVA_SEED", time.time_ns()))
    print(f"MORVA_SEED={seed}")
    moments = random.Random(seed)
    DRIVE.mkdir()
    service.as_demo().start()
    with Client() as client:
        start_simulation(client)
        client.call("TestAlarms", True, False)
        client.call("BackupToFile", str(DRIVE), "saved")
        # A restore of the history rightly takes away what came after the backup, but never what is in it.
        backed_up = events(client)
    service.stop()

    for _ in range(KILLS):
        service.start()
        assert not list(service.data.rglob("*.corrupt-*")), "a start found a damaged file"
        with Client() as client:
            client.init()
            recorded = backed_up if step is restore else events(client)
            worker = threading.Thread(target=work, args=(client, step, recorded))
            worker.start()
            time.sleep(moments.uniform(0, 2))
            service.kill()
            worker.join()
        assert_whole(service)

        service.start()
        with Client() as client:
            assert recorded <= events(client), "a recorded event has gone"
        service.kill()
    service.start()
