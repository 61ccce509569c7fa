"""What browsers ask about the running cabinet, its settings and its history."""

import csv
import io
import re
import subprocess
import tomllib
import urllib.request
import zipfile

import pytest
from morva import REPOSITORY, TERMINATOR, URL, CallError, Client, eventually, host_commands, lan_address, mbpoll
from test_state import save_failed

STORAGE, PROOFING, OFF = 1, 2, 4


@pytest.fixture
def demo(service):
    return service.as_demo().start()


def settle(*clients):
    """Whatever was pushed before this has arrived after it."""
    for client in clients:
        client.call("Id")
        client.call("Id")


def test_the_demo_stores_dough_without_an_alarm_and_logs_it(demo):
    browser = Client()
    start = browser.init(fahrenheit=True)
    assert (start["state"]["tempUnit"], start["state"]["myClientId"]) == ("°F", browser.call("Id"))
    assert start["equipment"] == sorted(browser.call("GetMappedIds"))
    assert [program["slot"] for program in start["programs"]["storage"]["programs"]] == ["S1", "S2"]
    assert browser.pushes("UIPrompt").next() is None

    graph = browser.stream("StreamMultiLogBinary2", 0, 2, False)
    assert graph.next() == b""
    assert graph.next(timeout=150)[:5] == bytes([8, 1, 0, 0, 0])
    [record] = browser.call("ReadMultiLog", 0, 0, 2, True, False)
    assert 0 < record["v"][0] < 8 and record["v"][2] == 2
    assert browser.call("GetRunningProgram", "storage")["slot"] == "S1"
    assert browser.call("GetActiveAlarms") in ([], None)

    for query, files in [("graph?decsep=,", 4), ("graph?merge=1&days=3&decsep=%2C", 1), ("steampot-amps?decsep=,", 1)]:
        with urllib.request.urlopen(f"{URL}/cmd/download-{query}") as answer:
            assert re.fullmatch(r'attachment; filename="morva-[a-z-]+\d{4}-\d\d-\d\d\.zip"', answer.headers["Content-Disposition"])
            archive = zipfile.ZipFile(io.BytesIO(answer.read()))
        tables = [list(csv.reader(io.StringIO(archive.read(name).decode("utf-8-sig")), delimiter=";")) for name in archive.namelist()]
        assert len(tables) == files
        assert all(len(row) == len(table[0]) for table in tables for row in table)
        assert any(re.fullmatch(r"\d+,\d\d", row[1]) for row in tables[0])


def test_a_changed_value_reaches_every_browser_and_the_event_log(demo):
    baker, other = Client(), Client()
    baker.init()
    baker.wait_for_value("set.MODE", STORAGE)
    values, events = other.stream("StreamValues"), other.stream("StreamEvents", 0)
    values.next(), events.next()

    baker.call("SetValue", "set.MODE", PROOFING)
    values.next(lambda pairs: dict(zip(pairs[::2], pairs[1::2])).get("set.MODE") == PROOFING)
    assert events.next(lambda event: event["ty"] == "mode.proofing")["d"] == "P1: Bread and rolls (User: local)"
    eventually(lambda: (demo.data / "switchboard_state.toml").exists(), "the mode change to be saved")

    # As the screen does: the set points are changed first, then kept in the program.
    baker.call("SetValue", "set.proofing.H", 70)
    baker.wait_for_value("sys.eff_hset", 70)
    baker.call("StoreSetpointsInProgram", "P1", 29, 70)
    kept = lambda: tomllib.loads((demo.data / "config.toml").read_text())["proofing"].get("savedSetpoints", {})
    eventually(lambda: kept().get("P1") == [29, 70], "the set points to be kept in the program")
    with pytest.raises(CallError, match="SetValue failed: No entry for nonsense"):
        baker.call("SetValue", "nonsense", 1)
    with pytest.raises(CallError, match="Output 4 can only be set in OFF mode"):
        baker.call("SetOutput", "1.1", 3)
    baker.call("SetValue", "set.MODE", OFF)
    for index, error in [(-1, "invalid output index -1"), (3, "invalid Quodra device")]:
        with pytest.raises(CallError, match=error):
            baker.call("SetOutput", "1.1", index)


def test_a_number_that_makes_no_sense_is_refused_and_the_dough_keeps_its_set_point(demo):
    baker = Client()
    baker.init()
    # The control engine runs on the demo's saved set point.
    baker.wait_for_value("sys.eff_tset", 2)
    baker.call("SetValue", "set.storage.T", 3)
    baker.wait_for_value("sys.eff_tset", 3)
    refusals = [
        (("SetValue", "set.storage.T", None), "Error parsing argument #2 for SetValue: expected a number, found null"),
        (("SetValue", "set.storage.T", 1e308), r"set.storage.T of 1e\+308 is outside its range -20 to 15"),
        (("SetValue", "set.storage.T", 16), "set.storage.T of 16 is outside its range -20 to 15"),
        (("SetValue", "set.storage.H", -1), "set.storage.H of -1 is outside its range 0 to 99"),
        (("SetValue", "set.MODE", 99), "set.MODE of 99 is no mode"),
        (("SetValue", "set.MODE", -1), "set.MODE of -1 is no mode"),
        (("SetValue", "set.LIGHT", 2), "set.LIGHT of 2 is neither 0 nor 1"),
        (("SetValue", "sys.fan_speed_override", 1e300), r"sys.fan_speed_override of 1e\+300 is outside its range 0 to 100"),
        (("SetValue", "sys.eff_hset", -1e9), "sys.eff_hset is the control engine's own"),
        (("SetValue", "cur.door_switch", 0), "cur.door_switch is read from the equipment"),
        (("StoreSetpointsInProgram", "S1", 1e308, 80), r"A temperature of 1e\+308 °C for S1 is outside its range -20 to 15"),
        (("StoreSetpointsInProgram", "S1", -1e308, 80), r"A temperature of -1e\+308 °C for S1 is outside its range"),
        (("StoreSetpointsInProgram", "S1", 99, 80), "A temperature of 99 °C for S1 is outside its range"),
        (("StoreSetpointsInProgram", "S1", 2, 120), "A humidity of 120 % for S1 is outside its range 0 to 99"),
        (("StoreSetpointsInProgram", "S1", None, 80), "Error parsing argument #2 for StoreSetpointsInProgram"),
        (("SetDateTime", None), "Error parsing argument #1 for SetDateTime: expected a number, found null"),
        (("SetDateTime", -1), "-1 lies outside the years 1970 to 2099"),
        (("SetDateTime", 2**63 - 1), "9223372036854775807 lies outside the years 1970 to 2099"),
    ]
    for call, why in refusals:
        with pytest.raises(CallError, match=why):
            baker.call(*call)
    # Numbers that no JSON can hold, wherever they stand in an argument, make it one that cannot be read.
    unwritable = "it holds NaN or an infinity"
    spelled = [("SetValue", f'["set.storage.T",{number}]', 2) for number in ["NaN", "Infinity", "-Infinity", "1e999"]]
    spelled += [("Object", '[{"id":"Message","v":{"text":[1,-1e999]}}]', 1),
                ("Save", '["general",{"general":{"name":"Nowhere"},"system":{"lockTimeout":NaN}}]', 2)]
    for method, arguments, number in spelled:
        with pytest.raises(CallError, match=f"^Error parsing argument #{number} for {method}: {unwritable}$"):
            baker.begin_spelled(method, arguments).next()
    # Nor does a notification, which nobody answers, carry one in.
    baker.send_raw('{"t":"nfy","p":{"m":"Object","a":[{"id":"Message","v":[Infinity]}]}}' + TERMINATOR)
    assert baker.stream("StreamObjects").next()["Message"] is None
    assert baker.call("Load", "general")["general"]["name"] != "Nowhere"
    assert {name: baker.values()[name] for name in ("set.storage.T", "sys.eff_tset", "set.MODE")} == {
        "set.storage.T": 3, "sys.eff_tset": 3, "set.MODE": STORAGE}
    assert tomllib.loads((demo.data / "config.toml").read_text())["storage"]["savedSetpoints"]["S1"][0] == 2
    assert not any(command[:2] in (["timedatectl", "set-time"], ["date", "-s"]) for command in host_commands())


def test_no_client_switches_an_output_or_the_firewall_around_the_engine(demo):
    baker = Client()
    baker.init()
    baker.call("SetValue", "set.MODE", OFF)
    baker.wait_for_value("cur.cooling_on", 0)
    firewall = baker.call("GetFirewall")["config"]
    values = baker.stream("StreamValues")
    values.next()
    # Repeated, as a client that meant to chatter the relay would.
    for _ in range(5):
        for output in ("cur.cooling_on", "cur.heat_on", "cur.eva_heat.1"):
            with pytest.raises(CallError, match=f"{output} is an output, which only the control engine switches"):
                baker.call("SetValue", output, 1)
    for argument in (None, 1, "web", [True]):
        with pytest.raises(CallError, match="Error parsing argument #1 for SetFirewall: expected an object"):
            baker.call("SetFirewall", argument, "")
    # A building's Modbus master may read the cabinet, and write nothing.
    written = subprocess.run(["mbpoll", "-1", "-0", "-r", "0", "-o", "5", "127.0.0.1", "1"], capture_output=True, text=True)
    assert "Illegal function" in written.stdout + written.stderr
    settle(baker)
    changed = [pairs for pairs in values.drain() if {"cur.cooling_on", "cur.heat_on", "set.MODE"} & set(pairs[::2])]
    assert changed == [] and mbpoll("127.0.0.1")[0] == OFF
    assert baker.call("GetFirewall")["config"] == firewall


def test_the_general_configuration_is_merged_and_told_to_the_others(demo):
    baker, other, silent = Client(), Client(), Client()
    baker.init(), other.init()
    before = baker.call("Load", "general")

    baker.call("Save", "general", {"general": {"name": "North", "programPrefix": "N"}, "gpTimers": []})
    assert other.pushes("InitData").next()["config"]["general"]["name"] == "North"
    settle(baker, silent)
    assert baker.pushes("InitData").drain() == silent.pushes("InitData").drain() == []

    baker.call("Save", "general", {"system": {"tz": "Asia/Tokyo", "countryCode": "XX"}, "general": {"programPrefix": None}})
    assert baker.pushes("InitData").next()["config"]["system"]["countryCode"] == "JP"
    for refused in [{"system": {"tz": "../../etc/passwd"}}, {"system": {"lockTimeout": "never"}}, 7]:
        with pytest.raises(CallError):
            baker.call("Save", "general", refused)

    before["general"]["name"] = "North"
    before["system"].update(tz="Asia/Tokyo", countryCode="JP")
    assert baker.call("Load", "general") == before
    assert "Asia/Tokyo" in baker.call("GetTimezones")["JST"] and "Asia/Dubai" in baker.call("GetTimezones")["+04"]
    demo.stop()
    assert tomllib.loads((demo.data / "config.toml").read_text())["general"]["name"] == "North"


def test_other_sections_are_replaced_whole_or_refused(demo):
    baker = Client()
    baker.init()
    baker.call("Save", "equipment", {"mappings": [{"id": name, "type": "DO", "addr": "1.1"} for name in ["UV_LIGHT", "OVEN_ON"]]})
    assert baker.pushes("Equipment").next() == baker.call("GetMappedIds") == ["OVEN_ON", "UV_LIGHT"]

    with pytest.raises(CallError, match="invalid slave id 0"):
        baker.call("Save", "modbus-server", {"enable_tcp": True})
    baker.call("Save", "modbus-server", {"slave_id": 9})
    assert baker.call("Load", "modbus-server")["enable_tcp"] is False
    with pytest.raises(CallError, match="Unknown config type: firewall"):
        baker.call("Load", "firewall")

    timers = [{"name": "Ofen-Größe-ü", "action": 7, "pulseDuration": 0}, {"action": 3, "pulseDuration": 5000}, {}, {}]
    baker.call("SaveGPTimerConfigs", timers)
    saved = baker.pushes("GPTimerConfigsChanged").next()
    assert [(t["name"], t["action"], t["pulseDuration"]) for t in saved[:2]] == [("Ofen-Größe", 0, 5), ("GP Timer 2", 3, 3600)]
    assert baker.call("GetGPTimerConfigs") == saved


def test_programs_are_made_from_presets_announced_and_kept_while_in_use(demo):
    baker, other = Client(), Client()
    presets = {kind: lists["presets"] for kind, lists in baker.init()["programs"].items()}
    other.init()
    for kind, listed in presets.items():
        assert len(listed) == len(list((REPOSITORY / "deploy/presets" / kind).iterdir()))
        for number, preset in enumerate(listed, 10):
            baker.call("SaveProgram", kind, f"{kind[0].upper()}{number}", baker.call("LoadPreset", kind, preset["slot"]))
    settle(baker, other)
    assert len(other.pushes("ProgramChanged").drain()) == len(baker.pushes("Programs").drain()) == sum(map(len, presets.values()))
    assert baker.pushes("ProgramChanged").drain() == []
    assert baker.call("LoadProgram", "storage", "S10")["type"] == "DC"

    baker.call("SaveProgram", "storage", "S10", baker.call("LoadProgram", "storage", "S10"))
    settle(baker)
    assert baker.pushes("Programs").drain() == []

    baker.wait_for_value("set.MODE", STORAGE)
    demo.write("data/programs/other/X.toml", "")
    for kind, slot, error in [("storage", "S1", 'used in "selected storage program"'), ("other", "X", "Unknown program type"),
                              ("storage", "../../config", "invalid program name")]:
        with pytest.raises(CallError, match=error):
            baker.call("DeleteProgram", kind, slot)
    assert (demo.data / "programs/other/X.toml").exists()

    # The program that runs now is kept whether the cabinet offers automatic programs or not.
    selected = baker.call("Load", "general")
    for offered in (["AUTO", "PROOFING", "STORAGE"], ["PROOFING", "STORAGE"]):
        baker.call("Save", "general", {"system": {"accessiblePrograms": offered}})
        for mode, kind in [(STORAGE, "storage"), (PROOFING, "proofing")]:
            baker.call("SetValue", "set.MODE", mode)
            baker.wait_for_value("set.MODE", mode)
            with pytest.raises(CallError, match=f'used in "selected {kind} program"'):
                baker.call("DeleteProgram", kind, selected[kind]["program"])
            assert (demo.data / f"programs/{kind}/{selected[kind]['program']}.toml").exists()
    baker.call("DeleteProgram", "storage", "S10")
    # The mode switches above are logged by the engine as it takes them, possibly after the deletion.
    assert any(event["d"] == "S10" for event in baker.call("ReadEvents", 0, 5))

    baker.call("Save", "general", {"general": {"evaporatorCount": 2000000000}})
    assert baker.call("LoadProgram", "defrost", "default")["heatLow"]["evapStopTemp"] == [4, 4] + [2] * 6


def test_alarms_are_pushed_and_an_inhibit_counts_only_once_it_is_written(demo):
    baker, silent = Client(), Client()
    baker.init()
    settings = {**baker.call("LoadAlarmDefaults"), "inhibit": [909]}
    obstacle = demo.data / "alarm-settings.toml.$$$"
    obstacle.mkdir()
    # Written before the answer: a card that refuses the file is told to the caller, and nothing changes.
    with pytest.raises(CallError, match="saving TOML"):
        baker.call("SaveAlarmSettings", settings)
    # Nor is it left waiting to be written, as the configuration would be.
    assert not any(save_failed(prompts) for prompts in baker.pushes("UIPrompt").drain())
    baker.call("TestAlarms", True, False)
    assert silent.pushes("ActiveAlarms").next(bool)[0]["code"] == 909
    baker.call("TestAlarms", False, False)

    obstacle.rmdir()
    baker.call("SaveAlarmSettings", settings)
    assert tomllib.loads((demo.data / "alarm-settings.toml").read_text())["inhibit"] == [909]
    baker.call("TestAlarms", True, True)
    silent.pushes("ActiveAlarms").next(lambda alarms: 910 in [alarm["code"] for alarm in alarms])
    assert [alarm["code"] for alarm in baker.call("GetActiveAlarms") if not alarm.get("end")] == [910]
    assert [event["d"] for event in baker.call("ReadEventsRange", 0, 2**62) if event["ty"] == "alarm"] == ["909", "910"]


def test_guessing_the_service_pin_locks_out_only_that_kind_of_caller(service):
    pin = service.install_service_key()
    service.start("-dev")
    panel, remote, guest = Client(), Client(lan_address()), Client(headers={"X-Client-Guest": "1"})
    assert [remote.call("CheckServicePin", "no") for _ in range(11)] == ["wrong"] * 10 + ["wait"]
    assert [client.call("CheckServicePin", pin()) for client in (remote, guest, panel)] == ["wait", "wrong", "ok"]

    service.stop()
    service.start("-dev")
    assert Client(lan_address()).call("CheckServicePin", pin()) == "wait"
    assert not (service.dir / "service-pin-tries.toml").exists()


def test_only_the_unit_shuts_down_and_only_the_agent_reports_its_link(service):
    service.start("-dev")
    panel, agent = Client(), Client(headers={"X-Client-Type": "orlixsp"})
    objects = panel.stream("StreamObjects")
    assert objects.next()["AgentLink"] is None
    panel.call("SetAgentLink", {"attached": True, "adopted": True})
    agent.call("SetAgentLink", {"attached": True})
    agent.close()
    links = [objects.next(lambda change: "AgentLink" in change)["AgentLink"] for _ in range(2)]
    assert links == [{"attached": True, "adopted": False}, None]

    with Client(lan_address()) as remote:
        remote.call("SetBrightness", 5)
        assert remote.call("Shutdown") is None
    assert "refused to shut down" in service.log
    with pytest.raises(CallError, match="Brightness must be between 20 and 100"):
        panel.call("SetBrightness", 19)

    panel.call("Save", "general", {"general": {"name": "Last words"}})
    # An answer would read as the refusal.
    with pytest.raises(ConnectionError):
        panel.call("Shutdown")
    assert service.process.wait(60) == 0
    assert "Last words" in (service.data / "config.toml").read_text()


def parameter_count(client, method):
    """From the refusal of a call with the wrong number of values. Values beyond the parameters are only counted, so
    nine values are refused by their count alone where the method takes none; where it takes some, an empty list is."""
    for arguments in ([None] * 9, []):
        with pytest.raises(CallError) as refusal:
            client.call(method, *arguments)
        found = re.search(r"Wrong number of arguments for \w+\. Expected (\d+)", str(refusal.value))
        if found:
            return int(found[1])
    raise AssertionError(f"{method} was not refused for its number of arguments")


def test_no_arguments_bring_any_method_down(service):
    sources = "".join(path.read_text() for path in (REPOSITORY / "src").rglob("*.cpp"))
    methods = set(re.findall(r'(?:HookInvoke|methods\.Add)\(\s*"(\w+)"', sources)) - {"Shutdown"}
    assert len(methods) > 60
    service.as_demo().start("-dev")
    client = Client()
    client.init()

    for method in sorted(methods):
        count = parameter_count(client, method)
        hostile = [None, -1, 0, 2**31 - 1, 2**63 - 1, -(2**63), 1e300, 0.5, True, "", "\0/../" * 99, [], [[None]], {}]
        # Null fits every parameter, so each hostile value also gets to every position.
        for arguments in [[value] * count for value in hostile] + [
                [value if at == position else None for at in range(count)] for position in range(count) for value in hostile]:
            client.cancel(client.begin(method, *arguments))
        client.call("Id")
    assert "Panic" not in service.log
