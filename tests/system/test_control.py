"""The control engine in the real program, on the climate simulation: what it comes back to after a stop."""

import datetime
import time
import tomllib
from zoneinfo import ZoneInfo

import pytest
from morva import CallError, Client, eventually, mbpoll
from test_backup import archive_of, fill, mount_tmpfs, start_simulation

AUTO, STORAGE, PROOFING, OFF = 0, 1, 2, 4
THAWING_PHASE = 4


@pytest.fixture
def demo(service):
    return service.as_demo().start()


def saved(service, name):
    return tomllib.loads((service.data / name).read_text())


def start_baking(client, seconds_ahead, thawing, proofing):
    """Schedules the program "A1" with these durations and confirms its start. Returns the baking time."""
    program = client.call("LoadProgram", "auto", "A1")
    program["thawing"].update(curve=2, duration=thawing)
    program["proofing"].update(duration=proofing)
    program["after"].update(mode=2, program="S1", t=6)
    client.call("SaveProgram", "auto", "A1", program)

    bake = datetime.datetime.fromtimestamp(int(time.time()) + seconds_ahead, ZoneInfo("Europe/Copenhagen"))
    day = {"type": "auto", "program": "A1", "time": bake.hour * 3600 + bake.minute * 60 + bake.second}
    client.call("Save", "simple-schedule", {"days": [day] * 7})
    assert client.call("FindAutoProgramCandidate")["baking_time"] == bake.isoformat()
    client.call("SetValue", "set.MODE", AUTO)
    client.pushes("UIPrompt").next(lambda prompts: any(
        prompt["id"] == "start_auto_program" and prompt["args"][0]["baking_time"] == bake.timestamp()
        for prompt in prompts or []))
    client.call("UIPromptResult", {"group": "auto", "id": "start_auto_program", "result": 0})
    return bake.timestamp()


@pytest.mark.parametrize("end", ["stop", "kill"])
def test_the_cabinet_comes_back_in_its_mode_program_and_set_points(demo, end):
    with Client() as client:
        client.init()
        client.call("SetValue", "set.MODE", PROOFING)
        client.pushes("ProofingProgramSelected").next()
        client.call("Save", "general", {"proofing": {"program": "P2"}})
        client.pushes("ProofingProgramSelected").next(lambda slot: slot == "P2")
        client.call("SetValue", "set.proofing.T", 27.5)
        client.call("SetValue", "set.proofing.H", 66)
        if end == "kill":
            eventually(lambda: saved(demo, "_run-state.toml").get("h_set") == 66, "the run state")
    getattr(demo, end)()

    demo.start()
    with Client() as client:
        client.init()
        client.wait_for_value("cur.fan_speed", lambda speed: speed > 0)
        values = client.values()
        assert [values[name] for name in ("set.MODE", "sys.eff_tset", "sys.eff_hset")] == [PROOFING, 27.5, 66]
        assert client.call("GetRunningProgram", "proofing")["slot"] == "P2"
        eventually(lambda: mbpoll("127.0.0.1")[:4] == [PROOFING, 2, 0, 0], "the program in the slave's registers")


REMEMBERED = [5.0, 70.0]


def demo_remembering(service, run_state):
    """The demo, whose operator last ran S1 at 5 °C, coming back to this run state."""
    service.as_demo()
    config = service.data / "config.toml"
    config.write_text(config.read_text().replace("S1 = [2.0, 85.0]", f"S1 = {REMEMBERED}"))
    service.write("data/_run-state.toml", run_state)
    return service.start()


@pytest.mark.parametrize("set_points, taken", [
    ("t_set = 40.0\nh_set = 80.0", [5, 70]),
    ("t_set = 1e308\nh_set = 80.0", [5, 70]),
    ("t_set = -40.0\nh_set = 80.0", [5, 70]),
    ("t_set = 3.0", [3, 20]),
    ("h_set = 60.0", [0, 60]),
    ("", [5, 70]),
])
def test_a_run_state_runs_only_set_points_that_its_program_allows(service, set_points, taken):
    demo_remembering(service, f'mode = 1\nprogram = "S1"\n{set_points}\nsimulate = true\n')
    with Client() as client:
        client.init()
        eventually(lambda: "New controller with program" in service.log, "the storage controller")
        client.wait_for_value("sys.eff_tset", taken[0])
        assert client.values()["set.storage.H"] == taken[1]
        # A 9 °C room is cooled towards the set point that runs.
        client.call("SetValue", "cur.T", 9)
        client.wait_for_value("cur.cooling_on", 1)
    if "e308" in set_points or "40" in set_points:
        assert "_run-state.toml sets the storage program \"S1\" to" in service.log
    service.stop()
    assert saved(service, "config.toml")["storage"]["savedSetpoints"]["S1"] == (REMEMBERED if taken == [5, 70] else taken)


def test_a_restored_archive_whose_run_state_says_40_runs_the_remembered_set_point(service):
    demo_remembering(service, 'mode = 1\nprogram = "S1"\nt_set = 5.0\nh_set = 70.0\nsimulate = true\n')
    service.write("data/backup/daily/night.zip", archive_of([("_run-state.toml", 'mode = 1\nprogram = "S1"\nt_set = 40.0\nh_set = 80.0\nsimulate = true\n')]))
    with Client() as client:
        client.init()
        client.call("RestoreBackup", "local", "night.zip", {"general": True})
    service.wait_for_relaunch()
    with Client() as client:
        client.init()
        client.wait_for_value("sys.eff_tset", 5)
    assert "_run-state.toml sets the storage program \"S1\" to 40 °C, outside its range -20 to 15" in service.log


def test_a_value_set_while_the_engine_starts_is_refused_rather_than_lost(demo):
    with Client() as early:
        # Without a browser that has initialised, the engine waits a minute for one.
        with pytest.raises(CallError, match="set.MODE cannot be set while the control engine is starting"):
            early.call("SetValue", "set.MODE", PROOFING)
        early.init()
        early.call("SetValue", "set.MODE", PROOFING)
        early.pushes("ProofingProgramSelected").next()
        eventually(lambda: saved(demo, "_run-state.toml")["mode"] == PROOFING, "the run state")
        assert early.values()["set.MODE"] == PROOFING


def test_a_stop_before_the_engine_has_started_keeps_the_run_state(demo):
    before = saved(demo, "_run-state.toml")
    demo.stop()
    assert saved(demo, "_run-state.toml") == before


def test_wild_numbers_from_a_client_harm_neither_this_run_nor_the_next(demo):
    with Client() as client:
        client.init()
        for name in ("set.storage.T", "set.storage.H", "cur.T", "cur.H_real", "sys.fan_speed_override", "set.MODE"):
            for number in (1e300, -1):
                try:
                    client.call("SetValue", name, number)
                except CallError as refusal:
                    assert "is outside its range" in str(refusal) or "is no mode" in str(refusal)
                time.sleep(0.25)
        assert client.values()["set.MODE"] == STORAGE
        client.call("SetValue", "set.MODE", OFF)
        client.wait_for_value("cur.cooling_on", 0)
    demo.stop()
    assert "Panic" not in demo.log

    demo.start()
    with Client() as client:
        client.init()
        client.call("SetValue", "set.MODE", STORAGE)
        client.wait_for_value("sys.eff_tset", 2)
    assert "Panic" not in demo.log


def test_a_run_and_a_timer_go_on_after_a_kill_and_a_short_program_ends_at_its_baking_time(demo):
    with Client() as client:
        client.init()
        start_baking(client, 3000, thawing=4800, proofing=600)
        timer = client.call("TimerAdd", 30)
        client.call("TimerStart", timer)
        started = time.time()
        eventually(lambda: saved(demo, "_run-state.toml")["mode"] == AUTO and time.time() > started + 1
                   and saved(demo, "timers.toml")["timers"][0]["state"] == "running", "the saved state")
    demo.kill()

    demo.start()
    with Client() as client:
        client.init()
        resumed = client.pushes("Timers").next()[0]
        assert (resumed["id"], resumed["state"]) == (timer, "running") and resumed["startedAt"] <= started
        eventually(lambda: client.call("GetRunningProgram", "proofing") == {"slot": "P1", "phase": THAWING_PHASE})
        assert "Resuming program" in demo.log
        eventually(lambda: mbpoll("127.0.0.1")[:3] == [AUTO, 1, THAWING_PHASE + 1], "the run in the slave's registers")
        assert 50 <= mbpoll("127.0.0.1")[3] < 75

        baking_time = start_baking(client, 20, thawing=6, proofing=6)
        client.wait_for_value("set.MODE", STORAGE)
        assert time.time() >= baking_time
        client.wait_for_value("sys.eff_tset", 6)


def test_the_editor_gets_its_curve_and_the_demo_has_a_next_bake(demo):
    with Client() as client:
        assert client.call("GetCurvePoints", 2, 30, 1, 7, 0, 2) == {
            "points": [{"x": 0, "y": 0}, {"x": 0.5, "y": 0.5}, {"x": 1, "y": 1}], "totalSeconds": 4 * 3600}
        with pytest.raises(CallError, match="unknown thawing curve 200"):
            client.call("GetCurvePoints", 2, 30, 200, 7, 0, 0)
        assert client.call("FindAutoProgramCandidate")["slot"] in ("A1", "A2")


def test_on_a_full_disk_the_outputs_still_follow_the_set_point(service):
    mount_tmpfs(service.data, "4m")
    service.as_demo().start()
    with Client() as client:
        start_simulation(client)
        client.call("SetValue", "set.MODE", STORAGE)
        filler = fill(service.data)
        # Once off, the compressor rests for minutes before it may start again.
        for set_point, cooling in [(-20, 1), (15, 0)]:
            client.call("SetValue", "set.storage.T", set_point)
            client.wait_for_value("cur.cooling_on", cooling)
        # The run state is written behind the control, so its failure may be logged a moment later.
        eventually(lambda: "_run-state.toml.$$$: no space left on device" in service.log, "the failed save to be logged")

        filler.unlink()
        client.call("SetValue", "set.storage.T", 4)
        eventually(lambda: saved(service, "_run-state.toml")["t_set"] == 4, "the saved run state")
    service.stop()
    assert "Panic" not in service.log
