"""Updates of the real program from a drive and from a server, genuine and not, and the guard that undoes a bad one."""

import http.server
import json
import os
import shutil
import subprocess
import threading
import urllib.request
import zipfile
from pathlib import Path

import pytest
from morva import BUILD, PATIENCE, REPOSITORY, URL, CallError, Client, lan_address

NEW = "v9.0.0"
DRIVE = Path("/media/fake-usb-drive")
UNDER_SYSTEMD = {"INVOCATION_ID": "1"}


class Maker:
    """Has a key pair, and makes packages whose program reports a version and otherwise is the one under test."""

    def __init__(self, folder):
        self.folder = folder
        folder.mkdir()
        self.key = folder / "key.pem"
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.key], check=True)
        self.public_key = subprocess.check_output(["openssl", "pkey", "-in", self.key, "-pubout"])

    def pack(self, version=NEW, reports=None, then=f'exec {BUILD}/bin/morva "$@"'):
        """Returns the package's path and its manifest entry."""
        program, notes = self.folder / "program", self.folder / "notes.md"
        program.write_text(f'#!/bin/sh\n[ "$1" != -version ] || exec echo {reports or version}\necho "This is {version}" >&2\n{then}\n')
        notes.write_text("What is new")
        entry = json.loads(subprocess.check_output([REPOSITORY / "scripts/pack-update", self.key, program, version, self.folder, notes]))
        return self.folder / entry["zipfile"], entry


class Server(http.server.ThreadingHTTPServer):
    """Serves `files` by path. A package named stalled.zip stops half-way."""

    def __init__(self):
        self.files = {}
        self.done = threading.Event()
        super().__init__(("127.0.0.1", 0), self.Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()
        self.environment = {"MORVA_UPDATE_URL": f"http://127.0.0.1:{self.server_port}/u/morva-updates.json"}

    def offer(self, entry, content):
        self.files = {"/u/morva-updates.json": json.dumps({"releases": [entry]}).encode(), f"/u/{entry['zipfile']}": content}

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            content = self.server.files.get(self.path)
            if content is None or self.headers["User-Agent"] != "morva-updater/1":
                return self.send_error(404)
            self.send_response(200)
            self.send_header("Content-Length", len(content))
            self.end_headers()
            stalls = self.path.endswith("stalled.zip")
            self.wfile.write(content[:100] if stalls else content)
            if stalls:
                self.server.done.wait(PATIENCE)


@pytest.fixture
def maker(service, tmp_path):
    maker = Maker(tmp_path / "maker")
    service.write("update-key.pub", maker.public_key)
    return maker


@pytest.fixture
def server():
    server = Server()
    yield server
    server.done.set()


def rewritten(package, change):
    """A copy of the package on the drive, with each entry's content changed, or left out for None."""
    DRIVE.mkdir(exist_ok=True)
    copy = DRIVE / package.name
    with zipfile.ZipFile(package) as source, zipfile.ZipFile(copy, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as target:
        for name in source.namelist():
            if (content := change(name, source.read(name))) is not None:
                target.writestr(name, content)
    return copy


def on_drive(package):
    return rewritten(package, lambda name, content: content)


def program_folder(service):
    return {path.name: path.stat().st_ino for path in service.dir.iterdir() if path.name.startswith(("morva_", ".update"))}


def wait_for_prompt(client, name):
    prompts = client.pushes("UIPrompt").next(lambda pending: any(prompt["id"] == name for prompt in pending or []))
    return next(prompt for prompt in prompts if prompt["id"] == name)


def system_events(client):
    return [event["d"] for event in client.call("ReadEvents", 0, 100) or [] if event["ty"] == "system"]


def test_the_newest_genuine_package_on_a_drive_is_offered_and_installed(service, maker, tmp_path):
    service.start()
    original = service.program.read_bytes()
    with Client() as client:
        client.init()
        for package, _ in [maker.pack("v1.0.0"), maker.pack(), Maker(tmp_path / "forger").pack("v10.0.0")]:
            on_drive(package)
        urllib.request.urlopen(f"{URL}/trigger-usb-check")
        assert wait_for_prompt(client, "usb_update_prompt")["args"] == [NEW]
        assert "Not offering v10.0.0" in service.log
        assert client.values()["sys.usb_detected"] == 1

        # Pulled out, and plugged in again.
        DRIVE.rename("/media/away")
        urllib.request.urlopen(f"{URL}/trigger-usb-check")
        client.pushes("UIPrompt").next(lambda pending: not pending)
        assert client.values()["sys.usb_detected"] == 0
        Path("/media/away").rename(DRIVE)
        urllib.request.urlopen(f"{URL}/trigger-usb-check")
        wait_for_prompt(client, "usb_update_prompt")

        client.call("UIPromptResult", {"group": "system", "id": "usb_update_prompt", "result": 1})
        assert client.pushes("Restarting").next() == {"reason": "update", "estimatedMs": 25000}
    service.wait_for_relaunch()
    assert f"This is {NEW}" in service.log
    assert (service.dir / "morva_arm64.old").read_bytes() == original
    assert (service.dir / ".update_info").read_text() == NEW


def test_a_release_on_the_server_is_downloaded_and_installed(service, maker, server):
    package, entry = maker.pack()
    server.offer({**entry, "notes": "Better"}, package.read_bytes())
    on_drive(package)
    service.start(env=server.environment)
    with Client() as client:
        assert client.call("FindUpdateSources") == [str(DRIVE / package.name), "Internet"]
        assert [(u["version"], u["info"]) for u in client.call("GetUpdatesInSource", str(DRIVE / package.name))] == [(NEW, "What is new")]
        assert client.call("GetUpdatesInSource", "Internet") == [{"version": NEW, "info": "Better", "date": entry["date"], "size": entry["size"]}]
        client.call("InstallUpdate", "Internet", NEW)
        assert client.pushes("UpdateDownloadProgress").drain()[-1] == {"version": NEW, "bytesRead": entry["size"], "totalBytes": entry["size"]}
    service.wait_for_relaunch()
    assert f"This is {NEW}" in service.log
    assert not list(Path("/tmp").glob("morva-internet-update-*"))


def test_what_is_not_genuine_or_does_not_start_leaves_the_program_as_it_was(service, maker, tmp_path):
    def changing(suffix, change):
        return lambda: rewritten(maker.pack()[0], lambda name, content: change(content) if name.endswith(suffix) else content)

    cases = {
        "signature verification failed": changing("morva_arm64", lambda program: program.replace(b"This", b"this")),
        "Update signature verification": lambda: Maker(tmp_path / "forger").pack()[0],
        "not signed by vendor": changing(".sig", lambda signature: None),
        r"exceeds size limit \(64 bytes": changing(".sig", lambda signature: signature + b"x"),
        r"exceeds size limit \(104857600 bytes": changing("morva_arm64", lambda program: bytes(104857601)),
        f'reports "v8.0.0" instead of {NEW}': lambda: maker.pack(reports="v8.0.0")[0],
        "does not start: signal": lambda: maker.pack(reports="$(kill $$)")[0],
        "Unsupported update package": lambda: "/media/usb0/update.tar",
    }
    service.write("data/firewall.toml", "web = true\n")
    service.start()
    before = program_folder(service)
    with Client() as client:
        for failure, make in cases.items():
            with pytest.raises(CallError, match=failure):
                client.call("InstallUpdate", str(make()), NEW)
            assert program_folder(service) == before

        with pytest.raises(CallError, match="exceeds size limit"):
            client.call("GetUpdatesInSource", str(changing("info.md", lambda notes: bytes(1048577))()))
        with Client(lan_address()) as remote, pytest.raises(CallError, match="only be done from the unit's screen"):
            remote.call("InstallUpdate", str(maker.pack("v1.0.0")[0]), "v1.0.0")
        (service.dir / "update-key.pub").unlink()
        with pytest.raises(CallError, match="no update key"):
            client.call("InstallUpdate", str(maker.pack()[0]), NEW)
    assert program_folder(service) == before


def test_a_download_that_goes_wrong_leaves_nothing_behind(service, maker, server):
    package, entry = maker.pack()
    content = package.read_bytes()
    service.start(env={**server.environment, "MORVA_UPDATE_STALL_TIMEOUT": "5s"})
    before = program_folder(service)
    with Client() as client:
        for failure, changes, served in [("checksum mismatch", {}, content[:-1] + b"x"), ("has no checksum", {"checksum": ""}, content),
                                         ("not found in update manifest", {"version": "v9.0.1"}, content), ("404 Not Found", {}, None),
                                         ("manifest exceeds size limit", {"notes": "x" * 1048576}, content)]:
            server.offer({**entry, **changes}, served)
            with pytest.raises(CallError, match=failure):
                client.call("InstallUpdate", "Internet", NEW)

        server.offer({**entry, "zipfile": "stalled.zip"}, content)
        stalled = client.begin("InstallUpdate", "Internet", NEW)
        client.pushes("UpdateDownloadProgress").next(lambda progress: progress["bytesRead"] == 100)
        with pytest.raises(CallError, match="already being installed"):
            client.call("InstallUpdate", str(package), NEW)
        with pytest.raises(CallError, match="stalled: nothing received for 5s"):
            stalled.next()
    assert program_folder(service) == before
    assert not list(Path("/tmp").glob("morva-internet-update-*"))


def run_guard(service):
    """As systemd does before each start."""
    drop_in = Path("/etc/systemd/system/morva.service.d/update-guard.conf").read_text()
    command = drop_in.partition("ExecStartPre=-")[2].replace("$$", "$").replace("%%", "%")
    subprocess.run(command, shell=True, cwd=service.dir)


def install_under_systemd(service, package):
    service.start(env=UNDER_SYSTEMD)
    with Client() as client:
        client.call("InstallUpdate", str(package), NEW)
    assert service.process.wait(PATIENCE) == 0


def test_the_guard_puts_the_old_program_back_at_the_fourth_start(service, maker):
    install_under_systemd(service, maker.pack(then="exit 1")[0])
    for _ in range(3):
        run_guard(service)
        service.spawn(env=UNDER_SYSTEMD)
        assert service.process.wait(PATIENCE) == 1

    run_guard(service)
    service.start(env=UNDER_SYSTEMD)
    with Client() as client:
        client.init()
        assert wait_for_prompt(client, "prompts.usb_update_error")["args"] == [f"{NEW} did not start, the previous version was restored"]
        assert f"UPDATE TO VERSION {NEW} DID NOT START, ROLLED BACK" in system_events(client)
    assert list(program_folder(service)) == ["morva_arm64"]


def test_an_update_that_has_taken_control_is_never_rolled_back(service, maker):
    install_under_systemd(service, maker.pack()[0])
    # The package's program only starts the one under test, which would look for the markers beside its own file.
    service.program.unlink()
    shutil.copy(BUILD / "bin/morva", service.program)
    installed = service.program.stat().st_ino

    run_guard(service)
    service.start(env=UNDER_SYSTEMD)
    with Client() as client:
        client.init()
        assert wait_for_prompt(client, "update_complete")["args"] == [NEW]
        assert f"UPDATED TO VERSION {NEW}" in system_events(client)
    for _ in range(5):
        run_guard(service)
    assert service.program.stat().st_ino == installed


def test_systemd_accepts_the_unit_with_both_drop_ins(service, maker):
    install_under_systemd(service, maker.pack()[0])
    unit = Path("/etc/systemd/system/morva.service")
    unit.write_text((REPOSITORY / "deploy/morva.service").read_text().replace("/opt/morva", str(service.dir)))

    verdict = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True, text=True, env={**os.environ, "SYSTEMD_LOG_LEVEL": "debug"})
    assert verdict.returncode == 0
    assert "keep-restarting.conf" in verdict.stdout and "update-guard.conf" in verdict.stdout
    assert subprocess.run(["systemd-analyze", "verify", unit], capture_output=True).stderr == b""
