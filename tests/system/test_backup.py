"""Backups and restores of the real program, from every source, and with archives and disks that are at fault."""

import asyncio
import base64
import contextlib
import gzip
import io
import itertools
import json
import os
import re
import shutil
import sqlite3
import stat
import subprocess
import threading
import time
import urllib.request
import zipfile
from datetime import datetime
from pathlib import Path
from zoneinfo import ZoneInfo

import pytest
import websockets
from morva import REPOSITORY, URL, CallError, Client, eventually, lan_address

EVERYTHING = dict.fromkeys(["eqc", "presets", "programs", "logdata", "auto_schedule", "general"], True)
RAM_DISK = Path("/tmp/ramdisk")
DRIVE = Path("/media/usb0")
BUNDLES = sorted(path.name for path in (REPOSITORY / "factory-defaults").iterdir() if path.is_dir())
TEST_ALARM_EVENT = {"ty": "alarm", "d": "909"}
COOLING_FAILURE = 20


def mount_tmpfs(path, size):
    path.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path], check=True)


def fill(folder, spare=0):
    filler = folder / "filler"
    with contextlib.suppress(OSError):
        filler.write_bytes(bytes(64 << 20))
    os.truncate(filler, filler.stat().st_size - spare)
    return filler


def curl(path, *options, host="127.0.0.1"):
    output = subprocess.check_output(["curl", "-sS", "-w", "%{http_code}", *options, URL.replace("127.0.0.1", host) + path])
    return int(output[-3:]), output[:-3].decode().strip()


def finished_job(client):
    job = client.call("CreateRemoteBackup")["ID"]
    eventually(lambda: client.call("GetBackupJobStatus", job)["Status"] > 1, "the backup job")
    return job


def archive_of(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for name, content in [(".morva-backup", ""), *entries]:
            archive.writestr(name, content)
    return buffer.getvalue()


def name_unit(client, name):
    config = client.call("Load", "general")
    config["general"]["name"] = name
    client.call("Save", "general", config)


def start_simulation(client):
    client.init()
    client.wait_for_value("sys.simulate", 1)


def raise_test_alarm(client):
    client.call("TestAlarms", True, False)
    eventually(lambda: recorded_test_alarms(client), "the alarm's event")


def recorded_test_alarms(client):
    return [event for event in client.call("ReadEvents", 0, 1000) or [] if TEST_ALARM_EVENT.items() <= event.items()]


def settings(service):
    """The files that a running cabinet does not change by itself."""
    paths = [service.data / "equipment-config.toml", *(service.data / "programs").rglob("*.toml")]
    return {path: path.read_bytes() for path in paths}


@pytest.mark.parametrize("ram_disk", [False, True], ids=["flash", "ram_disk"])
def test_a_downloaded_backup_brings_back_settings_and_history(service, tmp_path, ram_disk):
    if ram_disk:
        RAM_DISK.mkdir()
    service.as_demo().start()
    with Client() as client:
        client.init()
        name_unit(client, "As it was")
        raise_test_alarm(client)
        with urllib.request.urlopen(f"{URL}/cmd/get-backup?job={finished_job(client)}&filename=/a/b%22%0D%0A.zip") as download:
            assert download.headers["Content-Disposition"] == r'attachment; filename="b\".zip"'
            (tmp_path / "mine.zip").write_bytes(download.read())
    assert zipfile.ZipFile(tmp_path / "mine.zip").testzip() is None
    programs = settings(service)

    # A new SD card.
    service.stop()
    subprocess.run(["find", service.data, *[RAM_DISK] * ram_disk, "-mindepth", "1", "-delete"], check=True)
    service.start()
    status, answer = curl("/cmd/upload-backup", "-F", f"backup=@{tmp_path}/mine.zip")
    assert status == 200
    with Client() as client:
        client.init()
        assert not recorded_test_alarms(client)
        name = json.loads(answer)["uploadId"] + ":mine.zip"
        assert client.call("GetAvailableBackups", "upload") == [name]
        client.call("RestoreBackup", "upload", name, EVERYTHING)
        assert client.pushes("Restarting").next() == {"reason": "restore", "estimatedMs": 5000}
        # Refused, or lost with the connection: never written over what the restore put in place.
        with contextlib.suppress(ConnectionError, CallError):
            name_unit(client, "Saved too late")

    service.wait_for_relaunch()
    with Client() as client:
        assert client.call("Load", "general")["general"]["name"] == "As it was"
        assert len(recorded_test_alarms(client)) == 1
        assert client.call("GetAvailableBackups", "upload") == []
    assert settings(service) == programs
    assert not list(Path("/tmp").glob("morva-*/*")) and not list(Path("/tmp").glob("morva-*.zip"))


def test_drives_and_daily_archives_are_sources_too(service):
    DRIVE.mkdir()
    service.as_demo().start()
    with Client() as client:
        start_simulation(client)
        name_unit(client, "On the drive")
        assert client.call("FindBackupTargets") == [str(DRIVE)]
        client.call("BackupToFile", str(DRIVE), "bakery/monday")
        assert client.call("GetAvailableBackups", "usb") == ["usb0/bakery/monday.zip"]
        for name in ["daily/morva-2.zip", "monthly/morva-2.zip", "monthly/morva-1.zip"]:
            service.write(f"data/backup/{name}", archive_of([("origin.txt", name)]))
        assert client.call("GetAvailableBackups", "local") == ["morva-2.zip", "morva-1.zip"]
        facts = client.call("GetBackupFacts", "usb", "usb0/bakery/monday.zip")
        assert (facts["name"], facts["thisCabinet"]) == ("On the drive", True)
        assert re.fullmatch(r"\d+\.\d+\S*", facts["version"]) and facts["written"] > 0
        # Written elsewhere, as the cabinet's own daily backups never are, and telling nothing of itself.
        facts = client.call("GetBackupFacts", "local", "morva-2.zip")
        assert facts["thisCabinet"] and "version" not in facts and "name" not in facts
        assert "index.html" in zipfile.ZipFile(io.BytesIO(base64.b64decode(client.call("GetWebsiteContentZip")))).namelist()

        for source, name, failure in [("local", "daily/morva-2.zip", "invalid backup path"), ("local", "x.zip", "backup not found"),
                                      ("usb", "../tmp/x.zip", "invalid backup path"), ("upload", "x.zip", "name format"),
                                      ("upload", "x:y", "uploaded backup not found"), ("factory", "../proofer", "does not exist"),
                                      ("cloud", "x", "invalid source")]:
            with pytest.raises(CallError, match=failure):
                client.call("RestoreBackup", source, name, EVERYTHING)
            # What cannot be restored cannot be looked into either.
            with pytest.raises(CallError, match="invalid source" if source == "factory" else failure):
                client.call("GetBackupFacts", source, name)
        name_unit(client, "Changed")
        client.call("RestoreBackup", "usb", "usb0/bakery/monday.zip", {"general": True})

    service.wait_for_relaunch()
    with Client() as client:
        assert client.call("Load", "general")["general"]["name"] == "On the drive"
        assert client.values()["sys.simulate"] == 1
        client.call("RestoreBackup", "local", "morva-2.zip", {})
    service.wait_for_relaunch()
    assert (service.data / "origin.txt").read_text() == "daily/morva-2.zip"


def test_a_restore_keeps_every_damaged_file_kept_aside(service):
    service.as_demo()
    service.write("data/alarm-settings.toml", "")
    service.write("data/programs/storage/S9.toml", "[[not toml")
    service.start()
    with Client() as client:
        client.init()
        with pytest.raises(CallError):
            client.call("LoadProgram", "storage", "S9")
    kept = kept_aside(service)
    assert sorted(name.partition(".corrupt-")[0] for name in kept) == ["alarm-settings.toml", "programs/storage/S9.toml"]

    # An archive cannot put other content in their place either.
    DRIVE.mkdir()
    (DRIVE / "programs.zip").write_bytes(archive_of([("programs/storage/S1.toml", "name = 'From the drive'\n"),
                                                      *((name, "another card's") for name in kept)]))
    with Client() as client:
        client.init()
        client.call("RestoreBackup", "usb", "usb0/programs.zip", {"programs": True, "general": True})
    service.wait_for_relaunch()
    assert kept_aside(service) == kept

    with Client() as client:
        client.init()
        client.call("RestoreBackup", "factory", BUNDLES[0], {})
    service.wait_for_relaunch()
    assert kept_aside(service) == kept


def kept_aside(service):
    return {path.relative_to(service.data).as_posix(): path.read_bytes() for path in service.data.rglob("*.corrupt-*")}


@pytest.mark.parametrize("bundle", BUNDLES)
def test_a_factory_bundle_gives_a_working_cabinet_without_history(service, bundle):
    service.write("data/leftover.toml", "")
    service.as_demo().start()
    with Client() as client:
        start_simulation(client)
        raise_test_alarm(client)
        assert client.call("GetFactoryDefaults") == BUNDLES
        client.call("RestoreBackup", "factory", bundle, {})
    service.wait_for_relaunch()

    assert not (service.data / "leftover.toml").exists()
    # The bundle's copy goes with its restore.
    assert not list(Path(os.environ.get("TMPDIR", "/tmp")).glob("factory-preset-*"))
    with Client() as client:
        config = client.init()["config"]
        assert config["general"]["name"].lower().replace(" ", "-") == bundle
        assert not recorded_test_alarms(client)

        heats = bundle == "proofer"
        client.call("SetValue", "set.MODE", 2 if heats else 1)
        client.wait_for_value("cur.heat_on" if heats else "cur.cooling_on", 1)
        assert not client.call("GetActiveAlarms")


def test_hostile_archives_give_their_errors_and_change_nothing(service):
    link = zipfile.ZipInfo("programs/storage")
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    config = ("equipment-config.toml", "mappings = []\n" * 50)
    flipped = bytearray(archive_of([("equipment-config.toml", os.urandom(500))]))
    flipped[300] ^= 1
    understated = archive_of([config, ("big", bytes(0x123456))]).replace(b"\x56\x34\x12\x00", b"\x10\x00\x00\x00")
    failing_later = {
        "invalid path in backup": archive_of([config, ("../../escaped", "x")]),
        "non-regular file in backup": archive_of([config, (link, "/etc")]),
        "backup unpacks to more than": archive_of([config, *((f"bomb{i}", bytes(64 << 20)) for i in range(9))]),
        'zip: "big" is not of the size that it claims': understated,
        "zip: CRC error": bytes(flipped),
        "the backup's morva.db is unusable": archive_of([config, ("morva.db", "SQLite format 3\0" + "x" * 9000)]),
    }
    refused_at_once = {
        "not a valid zip file": archive_of([config])[:-30],
        "is not a morva backup": archive_of([config]).replace(b".morva-backup", b".other-backup"),
    }
    DRIVE.mkdir()
    service.as_demo().start()
    before = settings(service)
    with Client() as client:
        raise_test_alarm(client)
        for failure, content in refused_at_once.items():
            (DRIVE / "bad.zip").write_bytes(content)
            with pytest.raises(CallError, match=failure):
                client.call("RestoreBackup", "usb", "usb0/bad.zip", EVERYTHING)
        for failure, content in failing_later.items():
            (DRIVE / "bad.zip").write_bytes(content)
            client.call("RestoreBackup", "usb", "usb0/bad.zip", EVERYTHING)
            service.wait_for_log(f"restore failed: {failure}")
        assert recorded_test_alarms(client)
        name_unit(client, "Still saving")
    service.stop()

    assert settings(service) == before
    assert "Still saving" in (service.data / "config.toml").read_text()
    assert not list(Path("/tmp").glob("morva-restore-*")) and not Path("/escaped").exists()


def test_full_disks_give_their_errors_and_change_nothing(service):
    mount_tmpfs(service.data, "4m")
    mount_tmpfs(DRIVE, "1m")
    service.as_demo().start()
    before = settings(service)
    with Client() as client:
        client.call("BackupToFile", str(DRIVE), "weekly")
        earlier = (DRIVE / "weekly.zip").read_bytes()
        fill(DRIVE)
        with pytest.raises(CallError, match="no space left on device"):
            client.call("BackupToFile", str(DRIVE), "weekly")
        assert sorted(os.listdir(DRIVE)) == ["filler", "weekly.zip"]
        assert (DRIVE / "weekly.zip").read_bytes() == earlier

        service.write("data/backup/daily/big.zip", archive_of([("equipment-config.toml", ""), ("programs/big", bytes(1 << 20))]))
        fill(service.data, spare=256 << 10)
        client.call("RestoreBackup", "local", "big.zip", EVERYTHING)
        service.wait_for_log("restore failed: write ./data/")
    service.stop()
    assert settings(service) == before
    assert not (service.data / ".incoming").exists()


def test_the_endpoints_refuse_what_they_cannot_serve(service, tmp_path):
    for name in ["a.zip", "a.ZIP"]:
        (tmp_path / name).write_text("x")
    good = ["-F", f"backup=@{tmp_path}/a.zip"]
    lan = lan_address()
    service.write("data/firewall.toml", "web = true\n")
    service.start()

    assert curl("/cmd/get-backup") == (400, "Missing job parameter")
    assert curl("/cmd/get-backup?job=1") == (404, "Backup job not found")
    (service.data / "link").symlink_to("elsewhere")
    with Client() as client:
        assert curl(f"/cmd/get-backup?job={finished_job(client)}") == (409, "Backup job not ready (status: failed)")

    upload = "/cmd/upload-backup"
    assert curl(upload) == (405, "Method not allowed")
    assert curl(upload, *good, "-H", "Origin: http://elsewhere.example", host=lan) == (403, "Forbidden")
    assert curl(upload, *good, "-H", "Content-Length: 600000000") == (413, "Backup too big")
    assert curl(upload, "-d", "a=b") == (400, "Failed to parse form")
    assert curl(upload, "-F", "backup=text") == (400, "No file uploaded")
    assert curl(upload, "-F", f"backup=@{tmp_path}/a.ZIP") == (400, "Only .zip files are allowed")
    assert not list(Path("/tmp").glob("morva-uploads/*"))
    assert curl(upload, *good, "-H", f"Origin: http://{lan}:8888", host=lan)[0] == 200

    mount_tmpfs(Path("/tmp/morva-uploads"), "4k")
    (tmp_path / "a.zip").write_bytes(bytes(1 << 20))
    assert curl(upload, *good) == (507, "Not enough free space for this upload: 0 MiB free")
    assert not os.listdir("/tmp/morva-uploads")


def test_a_backup_while_the_records_are_in_memory_says_that_it_holds_no_history(service):
    DRIVE.mkdir()
    service.start().stop()
    with contextlib.closing(sqlite3.connect(service.data / "morva.db")) as other:
        other.execute("SELECT count(*) FROM events")
        service.start()
        with Client() as client:
            assert client.init()["state"]["recordsInMemory"]
            job = client.call("GetBackupJobStatus", finished_job(client))
            assert job["Status"] == 2 and job["WithoutHistory"]
            with urllib.request.urlopen(f"{URL}/cmd/get-backup?job={job['ID']}") as download:
                downloaded = download.read()
            client.call("BackupToFile", str(DRIVE), "in-memory")
        service.stop()
    for archive in io.BytesIO(downloaded), DRIVE / "in-memory.zip":
        names = zipfile.ZipFile(archive).namelist()
        assert "config.toml" in names and "morva.db" not in names
    assert service.log.count("The records are in memory only: this backup holds no history") == 2


def test_a_ram_disk_keeps_history_through_a_crash_and_a_reboot(service):
    RAM_DISK.mkdir()
    service.start().stop()
    service.start()
    with Client() as client:
        raise_test_alarm(client)
    service.kill()

    service.start().stop()
    assert "Database persisted on shutdown" in service.log
    assert not (service.data / "morva.db").exists()
    (RAM_DISK / "morva.db").unlink()

    service.start()
    with Client() as client:
        assert recorded_test_alarms(client)


def test_a_ram_disk_that_is_too_full_does_not_cost_the_stored_history(service):
    mount_tmpfs(RAM_DISK, "8m")
    service.start()
    with Client() as client:
        raise_test_alarm(client)
    service.stop()
    with contextlib.closing(sqlite3.connect(RAM_DISK / "morva.db")) as database:
        database.execute("CREATE TABLE ballast AS SELECT zeroblob(2 << 20)")
    stored = gzip.compress((RAM_DISK / "morva.db").read_bytes())
    service.write("data/morva.db.gz", stored)
    (RAM_DISK / "morva.db").unlink()

    filler = fill(RAM_DISK, spare=1 << 20)
    service.start().stop()
    assert "Error restoring the database to ramdisk" in service.log
    assert (service.data / "morva.db.gz").read_bytes() == stored

    filler.unlink()
    service.start()
    with Client() as client:
        assert recorded_test_alarms(client)


def test_a_restore_cut_short_is_finished_before_the_start_reads_its_zone_and_leaves_no_alarms_behind(service):
    service.start().stop()
    config = (service.data / "config.toml").read_text()
    assert 'tz = "Europe/Copenhagen"' in config
    service.write("data/.incoming/config.toml", config.replace("Europe/Copenhagen", "Pacific/Kiritimati"))
    service.write("data/.incoming/.ready", "")
    service.write("data/alarms.toml", f"[[active]]\ncode = {COOLING_FAILURE}\nstart = 1700000000\n")
    service.write("data/auto-state.json", '{"state": 3, "program": "1", "phase": 2}')
    # Unpacking it at start keeps it aside under the local time of the moment.
    service.write("data/morva.db.gz", b"\x1f\x8b" + bytes(100))
    (service.data / "morva.db").unlink()

    restored_hour = lambda: datetime.now(ZoneInfo("Pacific/Kiritimati")).strftime("%H")
    hours = {restored_hour()}
    service.start()
    hours.add(restored_hour())
    assert "Finishing a restore that was cut short" in service.log
    assert 'tz = "Pacific/Kiritimati"' in (service.data / "config.toml").read_text()
    assert not (service.data / "auto-state.json").exists()
    kept = [path.name for path in service.data.glob("morva.db.gz.corrupt-*")]
    assert len(kept) == 1 and kept[0][-6:-4] in hours
    with Client() as client:
        assert COOLING_FAILURE not in [alarm["code"] for alarm in client.call("ReadAlarms", 0, 1000) or []]


def program_files(service):
    return {path.relative_to(service.data / "programs") for path in (service.data / "programs").rglob("*.toml")}


def test_a_power_cut_between_putting_the_old_programs_aside_and_moving_the_new_ones_in_costs_none(service):
    service.as_demo().start().stop()
    old = program_files(service)
    new = {path.with_stem(f"{path.stem}-new") for path in old}
    DRIVE.mkdir()
    (DRIVE / "new.zip").write_bytes(archive_of(
        (f"programs/{name}", (service.data / "programs" / name.with_stem(name.stem[:-4])).read_text()) for name in new))

    # The power goes as the restore's second rename begins.
    service.emulator = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", "./data/.incoming/programs",
                        "-e", "trace=rename,renameat,renameat2", "-e", "inject=rename,renameat,renameat2:signal=KILL:when=1"]
    service.start()
    with Client() as client:
        client.init()
        client.call("RestoreBackup", "usb", "usb0/new.zip", {"programs": True})
    service.process.wait()
    assert not (service.data / "programs").exists() and (service.data / ".incoming/programs").is_dir()

    service.emulator = []
    service.start()
    assert "Finishing a restore that was cut short" in service.log
    assert program_files(service) == new
    assert not (service.data / ".incoming").exists() and not (service.data / ".replaced").exists()
    with Client() as client:
        listed = client.init()["programs"]
        assert {f"{kind}/{program['slot']}.toml" for kind, lists in listed.items() for program in lists["programs"]} \
            == {str(name) for name in new if name.parts[0] != "defrost"}
        client.call("SetValue", "set.MODE", 1)
        client.wait_for_value("cur.cooling_on", 1)


class JobFlood:
    """Asks for a remote backup about a hundred times a second and fetches none, from one address, or from a new
    address each time."""

    def __init__(self, panel, addresses):
        self.asked = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=asyncio.run, args=[self._flood(panel, addresses)], daemon=True)
        self._thread.start()

    async def _ask(self, panel, address, count):
        connection = await websockets.connect(f"ws://{panel}:8888/ws", local_addr=(address, 0), open_timeout=10,
                                              ping_interval=None, close_timeout=1)
        try:
            for call in range(count):
                if self._stop.is_set():
                    return
                await connection.send(json.dumps({"t": "do", "p": {"m": "CreateRemoteBackup", "id": call + 1}}) + "\x17")
                self.asked += 1
                await asyncio.sleep(0.01)
        finally:
            await connection.close()

    async def _flood(self, panel, addresses):
        # Each tries again on its own when it was cut off, which a restart does.
        async def ask(address, count):
            with contextlib.suppress(OSError, asyncio.TimeoutError, websockets.WebSocketException):
                await self._ask(panel, address, count)

        if len(addresses) == 1:
            while not self._stop.is_set():
                await ask(addresses[0], 1 << 30)
                await asyncio.sleep(0.5)
            return
        tasks = set()
        for address in itertools.cycle(addresses):
            if self._stop.is_set():
                break
            task = asyncio.ensure_future(ask(address, 1))
            tasks.add(task)
            task.add_done_callback(tasks.discard)
            await asyncio.sleep(0.01)
        await asyncio.gather(*tasks)

    def stop(self):
        self._stop.set()
        self._thread.join(30)


def backup_lines(service):
    """What the log says of backups and transfers."""
    return re.findall(r"^.*\[(?:backup|main)\] .*$", service.log, re.MULTILINE)


def neighbour_addresses(count):
    addresses = [f"198.18.{n // 250}.{n % 250 + 1}" for n in range(count)]
    lines = [f"address replace {address}/32 dev lo" for address in addresses]
    subprocess.run(["ip", "-batch", "-"], input="\n".join(lines) + "\n", text=True, check=True)
    return addresses


@pytest.mark.parametrize("flooders", [1, 6000], ids=["one address", "a new address each time"])
def test_a_flood_of_backup_jobs_leaves_the_technician_a_backup_a_restore_and_the_room_for_them(service, tmp_path,
                                                                                                 flooders):
    temp = Path("/tmp/cabinet-temp")
    mount_tmpfs(temp, "256m")
    service.as_demo().write("data/firewall.toml", "web = true\n")
    # What makes each archive worth its room, as a big database does.
    service.write("data/notes.bin", os.urandom(8 << 20))
    service.start(env={"TMPDIR": str(temp)})
    panel = lan_address()
    technician, *_ = neighbour_addresses(1)
    used = []
    sampling = threading.Event()

    def sample():
        while not sampling.is_set():
            used.append(shutil.disk_usage(temp).used)
            time.sleep(0.1)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    before = len(backup_lines(service))
    flood = JobFlood(panel, neighbour_addresses(flooders + 1)[1:])
    try:
        time.sleep(20)
        with Client(panel, source=technician) as client:
            job = finished_job(client)
            assert client.call("GetBackupJobStatus", job)["Status"] == 2
            status, _ = curl(f"/cmd/get-backup?job={job}", "--interface", technician, "-o", tmp_path / "mine.zip",
                             host=panel)
            assert status == 200
            assert "notes.bin" in zipfile.ZipFile(tmp_path / "mine.zip").namelist()
            status, answer = curl("/cmd/upload-backup", "--interface", technician, "-F",
                                  f"backup=@{tmp_path}/mine.zip", host=panel)
            assert status == 200, answer
            time.sleep(40)
            grown = len(backup_lines(service)) - before
            asked = flood.asked
            client.call("RestoreBackup", "upload", json.loads(answer)["uploadId"] + ":mine.zip", EVERYTHING)
            # Behind one archive at most.
            service.wait_for_log("restore complete", timeout=10)
    finally:
        flood.stop()
        sampling.set()
        sampler.join()
    service.wait_for_relaunch()
    print(f"{flooders} flooders asked {asked} times; the temporary folder held {max(used) >> 20} MiB at most; "
          f"the log grew by {grown} lines in a minute")
    assert asked > 3000
    # A quarter of its room waits to be fetched, beside the archive that is being made and the upload.
    assert max(used) < 100 << 20
    assert grown <= 20
