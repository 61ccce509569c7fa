/*
 * Checks which mode, program and setpoints the engine runs with after a command, a saved or
 * deleted program, a restart or a write from a client. The fixture adds two programs but does not
 * start the cabinet, so that a test can first lay out files that are read at the start. Set and
 * Switch change the mode, Data shows what reached the room, and the events and files show what is
 * kept of it. Writes to files may still be waiting, so State.Writer is flushed before one is read.
 */
#include "codec/json.h"
#include "sm/cabinet_test.h"
#include "support/fake_browser.h"

namespace morva::testing {
namespace {

struct Engine : CabinetTest {
    Engine() {
        WriteProgram("S2", dtos::StorageProgram{.Name = "Freezer", .Type = "K"});
        WriteProgram("P2", dtos::ProofingProgram{.Name = "Rye", .Type = "R"});
    }

    std::string RunStateFile() {
        State.Writer.Flush();
        return Dir.Read("data/_run-state.toml");
    }
};

TEST_F(Engine, AManualModeStartsAtItsLastSetpointsOrElseAtTheDefaults) {
    Start(Climate::Held);
    FakeBrowser browser(Clients.Sessions);
    Set("set.MODE", 1);
    EXPECT_EQ(Data.EffectiveTSet.Get(), -8);
    EXPECT_THAT(browser.Pushes("StorageProgramSelected"), ElementsAre(R"("S1")"));

    // No tick is asked for between these two switches, and the later one wins: the events below
    // hold a single storage start, the one from set.MODE.
    Control.Context.Main.SwitchMode({Mode::Storage, "S2", -20, 50});
    Switch({Mode::Proofing, "P1", 28.26, 77});
    // Setpoints are kept to one decimal, 28.26 as 28.3.
    EXPECT_EQ(Data.Setpoints.Proofing.TSet.Get(), 28.3);
    Set("set.MODE", 4);
    // Wipes the setpoint in the table, so the 28.3 that comes back with the mode must have been
    // kept elsewhere.
    Data.Setpoints.Proofing.TSet.Set(0);
    Set("set.MODE", 2);
    EXPECT_EQ(Data.EffectiveTSet.Get(), 28.3);
    EXPECT_EQ(Data.EffectiveHSet.Get(), 77);
    EXPECT_THAT(Events("mode."), ElementsAre("mode.off", "mode.storage", "mode.proofing", "mode.off", "mode.proofing"));
}

TEST_F(Engine, AModeWithoutAProgramForManualUseFallsBackToStandby) {
    Start(Climate::Held);
    SaveProgram("P1", dtos::ProofingProgram{.AccessibleInManualMode = false});
    State.Writer.Flush();
    const std::string file = Dir.Read("data/config.toml");
    Set("set.MODE", 2);
    EXPECT_EQ(Control.Engine.RunningProofingSlot(), "P2");
    // The stand-in is the choice for now, but the operator's is the one on the card.
    EXPECT_EQ(State.Config.General()->Proofing.Program, "P2");
    State.Writer.Flush();
    EXPECT_EQ(Dir.Read("data/config.toml"), file);
    SaveProgram("P2", dtos::ProofingProgram{.AccessibleInManualMode = false});
    EXPECT_EQ(Control.Context.Mode(), Mode::Off);
}

TEST_F(Engine, AModeWhoseLastProgramIsDeletedFallsBackToStandby) {
    Start(Climate::Held);
    for (const char* slot : {"P1", "P2"}) ASSERT_OK(State.Config.Programs.DeleteProgram("proofing", slot));
    Tick();
    Set("set.MODE", 2);
    EXPECT_EQ(Control.Context.Mode(), Mode::Off);
}

TEST_F(Engine, FixedSetpointsOfASavedProgramReachOnlyTheRoomThatRunsIt) {
    Start(Climate::Held);
    Switch({Mode::Storage, "S1", 4, 80});
    SaveProgram("S2", dtos::StorageProgram{.Type = "K", .Setpoints = {.Fixed = true, .T = -20, .H = 60}});
    Run(1s);
    EXPECT_EQ(Data.EffectiveTSet.Get(), 4);

    SaveProgram("S1", dtos::StorageProgram{.Type = "K", .Setpoints = {.Fixed = true, .T = 2, .H = 60}});
    Run(1s);
    EXPECT_EQ(Data.EffectiveTSet.Get(), 2);
    EXPECT_THAT(RunStateFile(), HasSubstr("t_set = 2"));
}

TEST_F(Engine, ADeletedProgramRunsOnAndFollowsItsSlotAndStartsAgainOnDefaultsWithItsAlarm) {
    Start(Climate::Held);
    Switch({Mode::Proofing, "P2", 30, 80});
    // The running controller lives on without its file, and a later save to the same slot still
    // reaches it.
    ASSERT_OK(State.Config.Programs.DeleteProgram("proofing", "P2"));
    Run(1s);
    EXPECT_TRUE(Data.FanRegulated.GetBool());
    SaveProgram("P2", dtos::ProofingProgram{.UVLight = true});
    EXPECT_TRUE(Data.UVLight.GetBool());

    ASSERT_OK(State.Config.Programs.DeleteProgram("proofing", "P2"));
    // Now the start itself finds no program: a default one stands in at the setpoints asked for,
    // and the alarm carries the path of the missing file.
    Switch({Mode::Proofing, "P2", 30, 80});
    Run(1s);
    EXPECT_TRUE(Data.FanRegulated.GetBool());
    EXPECT_EQ(Data.Setpoints.Proofing.TSet.Get(), 30);
    EXPECT_TRUE(State.Alarms.Has(sm::alarm::Code::ProofingProgramInvalid, "programs/proofing/P2.toml"));

    // Saved again, the program takes over from its stand-in.
    SaveProgram("P2", dtos::ProofingProgram{.UVLight = true});
    Run(1s);
    EXPECT_TRUE(Data.UVLight.GetBool());
    EXPECT_EQ(Data.Setpoints.Proofing.TSet.Get(), 30);
    EXPECT_FALSE(State.Alarms.Has(sm::alarm::Code::ProofingProgramInvalid, "programs/proofing/P2.toml"));
}

TEST_F(Engine, AProgramChosenByTheOperatorRunsAndSurvivesAPowerCut) {
    Start(Climate::Held);
    Set("set.MODE", 1);
    Run(1s);
    Configure([](auto& general) { general.Storage.Program = "S2"; });
    Control.Engine.HandleProgramChange();
    Run(1s);
    const auto events = utils::Must(State.Database.Events.Read(0, 10'000));
    // The first match has to be the start with S2, although set.MODE had begun a storage run a
    // second before.
    const auto started = std::ranges::find(events, "mode.storage", &dtos::Event::Type);
    ASSERT_NE(started, events.end());
    EXPECT_THAT(started->Details, StartsWith("S2: "));
    EXPECT_THAT(RunStateFile(), HasSubstr(R"(program = "S2")"));
}

TEST_F(Engine, TheRunStateWaitsForASlowModuleAndForAnotherRestartMeanwhile) {
    Start(Climate::Held);
    // A humidity of 120 is more than can be set and comes back as 99 below; the two flags are the
    // lights and the heat boost.
    Switch({Mode::Proofing, "P2", 30, 120, true, true});
    Set("set.proofing.T", 35);
    Run(1s);

    // The first restart gets no valid data in its 20 s, complains about every 4 s and is shut
    // down. It must leave the run state as it was, because the second restart has to find the same
    // one.
    Cabinet impatient(*this);
    impatient.Start(Climate::Unknown);
    impatient.Run(20s);
    EXPECT_EQ(Log.Count("MISSING VALID DATA"), 5);
    impatient.Shutdown();

    Cabinet next(impatient);
    next.Start(Climate::Unknown);
    next.Run(20s);
    EXPECT_FALSE(next.Data.FanRegulated.GetBool());
    next.Data.SetValid(true);
    next.Tick();
    EXPECT_EQ(next.Control.Engine.CurrentRunningProofingProgram().Slot, "P2");
    EXPECT_EQ(next.Data.EffectiveTSet.Get(), 35);
    EXPECT_EQ(next.Data.EffectiveHSet.Get(), 99);
    EXPECT_TRUE(next.Data.Setpoints.Lights.GetBool());
    EXPECT_TRUE(next.Data.Setpoints.Proofing.HeatBoost.GetBool());
}

TEST_F(Engine, AStopBeforeTheEngineHasStartedLeavesTheRunStateAlone) {
    const std::string saved = "mode = 1\nprogram = \"S2\"\n";
    Dir.Write("data/_run-state.toml", saved);
    // Starts step by step instead of through the cabinet's Start, to get an engine that waits for
    // a client. It stops waiting after a minute: the 59 s here fall short of that, and the 2 s
    // further down make 61.
    StateRig::Start();
    Switchboard.Init();
    Control.StartWithFirstClient({.AfterUpdate = true});
    Run(59s);
    Shutdown();
    EXPECT_EQ(RunStateFile(), saved);

    Data.SetValid(true);
    Run(2s);
    EXPECT_EQ(Control.Engine.CurrentRunningStorageProgram().Slot, "S2") << "without a client it starts after a minute";
    EXPECT_THAT(Events("mode."), IsEmpty()) << "coming back after an update is no event";
}

TEST_F(Engine, AnEmptyRunStateFileIsNotTheAutomaticMode) {
    // A mode that is missing must not be read as 0, which is the automatic mode.
    Dir.Write("data/_run-state.toml", "");
    Start(Climate::Held);
    EXPECT_EQ(Control.Context.Mode(), Mode::Off);
}

TEST_F(Engine, AModeOrASwitchThatNoClientCouldSetIsNotTakenFromTheSavedValues) {
    Dir.Write("data/switchboard_state.toml", "[Values]\n\"set.MODE\" = 99.0\n\"set.allow_turbo_cool\" = 7.0\n");
    Start(Climate::Held);
    EXPECT_EQ(Control.Context.Mode(), Mode::Off);
    EXPECT_EQ(Data.Setpoints.Storage.AllowTurboCool.Get(), 0);
    EXPECT_EQ(Log.Count("The saved set.MODE is refused and set to 4: set.MODE of 99 is no mode"), 1);
}

TEST_F(Engine, ASetPointIsHeldToTheRangeOfTheProgramThatRunsNow) {
    WriteProgram("S3", dtos::StorageProgram{.Name = "Chocolate", .Type = "CK"});
    Start(Climate::Held);
    const auto write = [this](const char* id, double value) { return Verdict(Control.Engine.Write(id, value)); };
    Switch({Mode::Storage, "S3", 18, 60});
    EXPECT_EQ(write("set.storage.T", 20), "ok") << "the chocolate cooler's, not the configured cold room's";
    EXPECT_EQ(write("set.storage.T", -5), "set.storage.T of -5 is outside its range 3 to 20");
    Set("set.MODE", 4);
    EXPECT_EQ(write("set.storage.T", -5), "ok") << "in standby, the configured program is the one to come";
    // The slot is named here, so its own range counts, although the cabinet is in standby and the
    // same -5 has just passed for the configured program.
    EXPECT_EQ(Verdict(Control.Engine.CheckKeptSetpoints("S3", -5, 60)),
              "A temperature of -5 °C for S3 is outside its range 3 to 20");
    EXPECT_EQ(Verdict(Control.Engine.CheckKeptSetpoints("S1", -5, 100)),
              "A humidity of 100 % for S1 is outside its range 0 to 99");
}

TEST_F(Engine, AStoppedEngineTakesNoModeThatWouldNotRun) {
    Start(Climate::Held);
    Set("set.MODE", 1);
    Control.Engine.Stop();
    Run(1s);
    EXPECT_EQ(Verdict(Control.Engine.Write("set.MODE", 1)),
              "set.MODE cannot be set: the control engine has stopped for a restart");
    EXPECT_EQ(Control.Context.Mode(), Mode::Off);
}

TEST_F(Engine, AClientGivesTheRoomAClimateOnlyWhileItIsSimulated) {
    Start(Climate::Held);
    const auto write = [this](const char* id, double value) { return Verdict(Control.Engine.Write(id, value)); };
    Set("sys.simulate", 0);
    EXPECT_EQ(write("cur.T", 5), "cur.T is read from the equipment, unless the climate is simulated");
    EXPECT_EQ(write("cur.H_real", 50), "cur.H_real is read from the equipment, unless the climate is simulated");
    EXPECT_EQ(write("sys.simulate", 1), "ok");
    EXPECT_EQ(write("cur.T", 5), "ok");
    EXPECT_EQ(write("cur.H_real", 101), "cur.H_real of 101 is outside its range 0 to 100");
}

TEST_F(Engine, CommandsReachTheirOwnersAndTheRestAreRefused) {
    Start(Climate::Held);
    const auto run = [this](const char* text) { return Verdict(Control.Engine.Command(text)); };
    // The command belongs to the storage controller and is known only while that runs: the same
    // text is accepted below, once the storage mode is on.
    EXPECT_EQ(run("defrost.stop"), "unknown command: defrost.stop");
    EXPECT_EQ(run("auto.nextPhase"), "auto controller is not initialized");
    EXPECT_EQ(run("steamer.clean"), "no proofing program active");

    Data.Counters = {.UVLightOpSecs = 5, .SteamPot = {.OpSecs = 5}};
    EXPECT_EQ(run("steamer.clearStats"), "ok");
    EXPECT_EQ(run("uvlight.clearStats"), "ok");
    // Both counters stood at 5, so a sum of 0 shows that each command cleared its own.
    EXPECT_EQ(Data.Counters.UVLightOpSecs + Data.Counters.SteamPot.OpSecs, 0);

    Set("set.MODE", 1);
    EXPECT_EQ(run("defrost.stop"), "ok");
    Set("set.MODE", 0);
    EXPECT_EQ(run("auto.nextPhase"), "no auto phase is currently active");
}

TEST_F(Engine, TheFanTestWorksOnlyInStandbyAndWithinRange) {
    Start(Climate::Held);
    Set("sys.fan_speed_override", 1e300);
    EXPECT_EQ(Data.FanRegulated.Get(), 100);
    Set("set.MODE", NoControllerMode);
    EXPECT_EQ(Data.FanRegulated.Get(), 0);
}

TEST_F(Engine, NoNumberThatAClientWritesBreaksATickOrLeavesOneThatCannotBeSent) {
    Start();
    for (const Mode mode : {Mode::Proofing, Mode::Storage}) {
        for (const auto& [id, before] : Data.All()) {
            if (Data.IsOutput(id)) {
                EXPECT_FALSE(Data.SetById(id, 1)) << id << " is switched by the commit alone";
                continue;
            }
            // 1.7e308 is close to the largest double, so doubling it gives infinity. JSON has no
            // infinity or NaN, which is why the conversions below show whether a calculation has
            // left one behind.
            for (const double number : {1e300, -1e300, 1.7e308, -1.0, 0.5}) {
                // The mode is started anew for each number, so that what the one before did to the
                // mode or the setpoints does not hide the effect of this one.
                Switch({mode, mode == Mode::Proofing ? "P1" : "S1", 10, 80});
                Set(id, number);
                Run(1500ms);
                ASSERT_OK(codec::ToJson(Data.All())) << id << " = " << number;
                ASSERT_OK(codec::ToJson(Clients.Objects.All())) << id << " = " << number;
                Set(id, before.V);
            }
        }
    }
    EXPECT_FALSE(Log.Has("Panic"));

    Switch({Mode::Proofing, "P2", 32, 80});
    Set("set.MODE", -1);
    // The two measurements run one after the other, ten minutes in all, and a mode of -1 may heat
    // in neither.
    EXPECT_EQ(SecondsOn(Data.FloorHeatOn, 5min) + SecondsOn(Data.HeatOn, 5min), 0);
}

}  // namespace
}  // namespace morva::testing
