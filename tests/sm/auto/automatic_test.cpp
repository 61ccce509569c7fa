/*
 * Runs the automatic program through whole nights on a simulated cabinet: pre-cooling, retarding,
 * two storages, thawing and proofing towards a bake at six, then cooling or another mode. A Night
 * is set to a local time and a program, Begin starts the run, and the clock is then moved on until
 * a phase, an output or a time of day can be checked. In between, the tests edit programs and
 * schedules, damage their files, cut the power or restart. The run is saved under AutoState, which
 * is what a resumed phase comes from. Day numbers in the schedule begin with Sunday as 0.
 */
#include "codec/json.h"
#include "sm/auto/night.h"
#include "support/fake_browser.h"

namespace morva::testing {
namespace {

using Action = dtos::ProceedAction;

// Changes a fresh NightProgram, so a test names only the settings that it is about.
dtos::AutoProgram programWith(const std::function<void(dtos::AutoProgram&)>& change) {
    dtos::AutoProgram program = NightProgram();
    change(program);
    return program;
}

TEST(Automatic, TheNextBakeIsTheFirstThatIsNotPast) {
    Night night("2026-01-05 05:59");
    FakeBrowser browser(night->Clients.Sessions);
    EXPECT_EQ(browser.Call("FindAutoProgramCandidate"),
              R"({"slot":"A1","baking_time":"2026-01-05T06:00:00+01:00","day":1,"dst_transition":false})");
    night->Run(1min);
    EXPECT_THAT(browser.Call("FindAutoProgramCandidate"), HasSubstr("2026-01-06T06:00"));

    night.Schedule([](auto& schedule) {
        // This leaves Monday, whose bake has just passed. The search does not go on to the same
        // weekday a week later, so it finds nothing.
        for (const int day : {0, 2, 3, 4, 5, 6}) schedule.Days[day].Program = "";
    });
    EXPECT_THAT(browser.Call("FindAutoProgramCandidate"), EndsWith("no suitable program found in schedule"));
    night.Begin();
    EXPECT_EQ(night.Update().State, static_cast<int>(sm::automatic::State::NoProgram));
    night.Schedule([](auto&) {});
    EXPECT_TRUE(night->HasPrompt("start_auto_program"));
    // Answer 1 declines the start, and the mode goes to Off instead of asking again.
    night->Answer("start_auto_program", 1);
    night->Tick();
    EXPECT_EQ(night.RunningMode(), Mode::Off);
}

TEST(Automatic, ALateStartSkipsThePhasesThatItHasNoTimeFor) {
    // The times lie just around the points from which a phase is no longer worth starting. Exactly
    // one event is expected, so the phases that are passed over must not be entered even for a
    // tick.
    for (const auto& [start, entered] : {std::pair{"2026-01-05 22:58", "auto.phase.preCooling"},
                                         {"2026-01-05 23:01", "auto.phase.storage1"},
                                         {"2026-01-06 00:01", "auto.phase.storage2"},
                                         {"2026-01-06 05:30", "auto.phase.proofing"}}) {
        Night night(start);
        night.Begin();
        EXPECT_THAT(night->Events("auto.phase."), ElementsAre(entered));
    }
}

TEST(Automatic, EachProceedRuleEndsRetardingWhenItSaysAlsoAfterAnEdit) {
    // Every run starts at 18:00, and End is the minute in which retarding is over. A countdown of
    // 20 minutes ends at 18:20 if the door stays shut, but at 18:25 if it is opened at 18:05. The
    // time 17:00 has already passed, so that row goes on until midnight rather than to 17:00 of
    // the next day.
    const struct {
        dtos::Proceed Rule;
        /// At 18:05, five minutes in.
        std::function<void(Night&)> Act;
        const char* End;
    } cases[] = {
        {{Action::OpenDoor}, &Night::Load, "01-05 18:05"},
        {{Action::ButtonOnScreen}, [](Night& night) { night->Answer("prompts.click_to_continue", 0); }, "01-05 18:05"},
        {{Action::ButtonOnScreen}, nullptr, "01-05 18:12"},
        {{Action::SetpointReached}, [](Night& night) { night->Set("cur.T", -1); }, "01-05 18:05"},
        {{Action::Duration, 1800}, nullptr, "01-05 18:30"},
        {{Action::CountdownAfterDoor, 20}, nullptr, "01-05 18:20"},
        {{Action::CountdownAfterDoor, 20}, &Night::Load, "01-05 18:25"},
        {{Action::Time, 21 * 3600}, nullptr, "01-05 21:00"},
        {{Action::Time, 17 * 3600}, nullptr, "01-06 00:00"},
        {{Action::SkipToNextPhase}, nullptr, "01-06 00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        dtos::AutoProgram program = programWith([&](auto& p) { p.Retarding.Proceed = c.Rule; });
        Night night("2026-01-05 18:00", program);
        night.Begin();
        ASSERT_OK(night->Control.Engine.Command("auto.skipWaitingOnDoor"));
        night->Run(2min);
        // Any change will do here. The saved program is taken up in the middle of the phase, and a
        // rule that counted from the edit would end two minutes late: 1800 s have to end at 18:30,
        // not at 18:32.
        program.Retarding.Light = true;
        night->SaveProgram("A1", program);
        night->Run(3min);
        ASSERT_EQ(night.RunningPhase(), Phase::Retarding);
        if (c.Act) c.Act(night);
        night->RunUntil([&] { return night.RunningPhase() != Phase::Retarding; }, 12h);
        EXPECT_THAT(night.Now(), StartsWith(c.End));
    }
}

TEST(Automatic, ACountdownShowsItsEndWhileTheOpenDoorHoldsItUp) {
    Night night("2026-01-05 18:00",
                programWith([](auto& p) { p.Retarding.Proceed = {Action::CountdownAfterDoor, 20}; }));
    night.Begin();
    ASSERT_OK(night->Control.Engine.Command("auto.skipWaitingOnDoor"));
    night->Tick();
    ASSERT_EQ(night.RunningPhase(), Phase::Retarding);
    // The 20 minutes count from the moment at which retarding began. Five minutes with the door
    // open must not move the end that is shown.
    const auto end = platform::ToUnix(night->Clock.Wall()) + 1200;

    night->Set("cur.door_switch", 0);
    night->Run(5min);
    ASSERT_TRUE(night.Update().End);
    EXPECT_NEAR(static_cast<double>(*night.Update().End), static_cast<double>(end), 1);
    EXPECT_EQ(night.Update().Progress, std::nullopt);

    // A wait for the door has no end to show, and the clock has nothing more to do for it.
    Night door("2026-01-05 18:00", programWith([](auto& p) { p.Retarding.Proceed = {Action::OpenDoor}; }));
    door.Begin();
    ASSERT_OK(door->Control.Engine.Command("auto.skipWaitingOnDoor"));
    door->Run(1min);
    ASSERT_EQ(door.RunningPhase(), Phase::Retarding);
    EXPECT_EQ(door.Update().End, std::nullopt);
    EXPECT_EQ(door.Update().Progress, 1.0F);
}

TEST(Automatic, TheEndOfRetardingAtATimeOfDayIsPredictedForItsNextOccurrence) {
    // 1800 is half past midnight. At 18:00 that is over for the 5th, so the prediction has to fall
    // on the 6th.
    Night night("2026-01-05 18:00", programWith([](auto& p) { p.Retarding.Proceed = {Action::Time, 1800}; }));
    night.Begin();
    night.Load();
    EXPECT_EQ(night.Update().EndTimes["retarding"], platform::ToUnix(Night::At("2026-01-06 00:30")));
}

TEST(Automatic, PreCoolingForcesTheCompressorAndShowsHowFarTheRoomHasCome) {
    Night night("2026-01-05 17:00", programWith([](auto& p) { p.PreCooling.MaxTime = 3600; }));
    night.Begin();
    night->Set("cur.T", 9);
    EXPECT_TRUE(night->Data.CoolingOn.GetBool());
    // Progress goes by temperature: at 9 °C the room has come 11 K of the 22 K from 20 °C down to
    // the set point of -2. When it will arrive is not known, so there is no end to show.
    EXPECT_EQ(night.Update().Progress, 0.5F);
    EXPECT_EQ(night.Update().End, std::nullopt);
    ASSERT_TRUE(night.Reaches(Phase::Retarding));
    // The room stops at 9 °C, so it is MaxTime that ends the phase.
    EXPECT_EQ(night.Now(), "01-05 18:00:10");
}

TEST(Automatic, ANewScheduleEndsWhatTheDroppedPhaseHadSwitchedOn) {
    for (const auto& [start, output] :
         {std::pair{"2026-01-05 17:00", "cur.cooling_on"}, {"2026-01-06 05:30", "cur.floor_heat"}}) {
        Night night(start);
        night->SaveProgram("P1", dtos::ProofingProgram{.FloorHeatIntensity = 100});
        night.Begin();
        ASSERT_EQ(night->Data.All()[output].V, 1) << output;
        // With no days left there is no run to carry on. The output has to go off with its phase,
        // as no later phase comes to switch it.
        night.Schedule([](auto& schedule) { schedule.Days.clear(); });
        EXPECT_EQ(night->Data.All()[output].V, 0) << output;
        EXPECT_EQ(night->Data.EffectiveTSet.Get(), switchboard::NoValue);
    }
}

TEST(Automatic, AnEditDuringADefrostPutsOutItsHeaters) {
    Night night("2026-01-05 23:10");
    night->Wire({"EVAPORATOR_HEAT.1", "EVAPORATOR_HEAT.2"});
    night->SaveProgram("S1",
                       dtos::StorageProgram{.Type = "DC", .Defrost = {.Type = dtos::DefrostType::ActiveAdaptive}});
    for (auto& evaporator : night->Data.Evaporators) evaporator.Temp.Set(-15);
    night->Set("cur.T", -10);
    night.Begin();
    ASSERT_OK(night->Control.Engine.Command("defrost.start"));
    // The heaters have to be on before the edit, or the checks after it would pass without showing
    // anything.
    ASSERT_TRUE(night->RunUntil([&] { return night->Data.Evaporators[0].Heating.GetBool(); }, 20min));

    // The edit replaces the controller that is defrosting. Its heaters, its status and its hold on
    // the set point have to end with it, and the new one starts at -5.
    night->SaveProgram("A1", programWith([](auto& p) { p.Storage1.T = -5; }));
    EXPECT_FALSE(night->Data.Evaporators[0].Heating.GetBool() || night->Data.DrainHeatSignal.GetBool());
    EXPECT_TRUE(night->Clients.Objects.DefrostStatus.IsNil());
    EXPECT_EQ(night->Data.EffectiveTSet.Get(), -5);
}

TEST(Automatic, AnEditThatCannotRunLeavesThePhaseAsItWas) {
    Night night("2026-01-06 03:00");
    night.Begin();
    // 99 names no curve, so the edited program cannot be planned. The run goes on by the plan it
    // had and reaches proofing on time.
    night->SaveProgram("A1", programWith([](auto& p) { p.Thawing.Curve = dtos::ThawingCurve{99}; }));
    EXPECT_TRUE(night.Log.Has("Hot reloaded failed"));
    ASSERT_TRUE(night.Reaches(Phase::Proofing));
    EXPECT_EQ(night.Now(), "01-06 05:00:00");
}

TEST(Automatic, AStorageProgramsFixedSetpointsWinOverThoseOfThePhaseWhenItIsEdited) {
    const dtos::StorageProgram fixed{.Type = "K", .Setpoints = {.Fixed = true, .T = -18}};
    Night storage("2026-01-05 23:10");
    storage.Begin();
    storage->SaveProgram("S1", fixed);
    storage->Tick();
    EXPECT_EQ(storage->Data.EffectiveTSet.Get(), -18);
    EXPECT_EQ(storage->Control.Engine.CurrentRunningStorageProgram().Phase, Phase::Storage1);

    // Pre-cooling shows its own set point all the same, and goes by it.
    Night preCooling("2026-01-05 17:00");
    preCooling.Begin();
    // The program is the same as above, but this phase takes its set point from the automatic
    // program: -2 stays although -18 is fixed.
    preCooling->SaveProgram("S1", fixed);
    preCooling->Tick();
    EXPECT_EQ(preCooling->Data.EffectiveTSet.Get(), -2);
}

TEST(Automatic, APhaseWhoseProgramIsDamagedRunsOnDefaultsAtItsSetPointsUntilTheProgramIsSaved) {
    Night night("2026-01-05 23:10", programWith([](auto& p) {
                    p.Storage1.Program = "S2";
                    p.Thawing.Program = p.Proofing.Program = "P2";
                }));
    night->Dir.Write("data/programs/storage/S2.toml", "");
    night->Dir.Write("data/programs/proofing/P2.toml", "name = 7");
    // The files are read at the start, so the damage shows only after a restart. One file is
    // empty, the other has a number where a text belongs.
    night.Restart();
    night.Begin();
    ASSERT_EQ(night.RunningPhase(), Phase::Storage1);
    EXPECT_EQ(night->Control.Engine.CurrentRunningStorageProgram().Slot, "S2");
    EXPECT_EQ(night->Data.EffectiveTSet.Get(), 0);
    EXPECT_TRUE(night->Alarms.Has(Code::StorageProgramInvalid, "programs/storage/S2.toml"));
    // The damage lies in the storage program, so the alarm names that file and the automatic
    // program is not blamed for it.
    EXPECT_FALSE(night->Alarms.Has(Code::AutoProgramInvalid));
    night->SaveProgram("S2", dtos::StorageProgram{.Type = "K", .Setpoints = {.Fixed = true, .T = -18}});
    night->Tick();
    EXPECT_EQ(night->Data.EffectiveTSet.Get(), -18) << "the saved program takes over from its stand-in";
    EXPECT_FALSE(night->Alarms.Has(Code::StorageProgramInvalid, "programs/storage/S2.toml"));

    ASSERT_TRUE(night.Reaches(Phase::Proofing));
    EXPECT_EQ(night->Control.Engine.CurrentRunningProofingProgram().Slot, "P2");
    EXPECT_TRUE(night->Alarms.Has(Code::ProofingProgramInvalid, "programs/proofing/P2.toml"));
    EXPECT_FALSE(night->Alarms.Has(Code::AutoProgramInvalid));
    EXPECT_FALSE(night->Data.UVLight.GetBool());
    night->SaveProgram("P2", dtos::ProofingProgram{.UVLight = true});
    night->Tick();
    EXPECT_TRUE(night->Data.UVLight.GetBool()) << "the saved program takes over from its stand-in";
    EXPECT_EQ(night.RunningPhase(), Phase::Proofing);
}

TEST(Automatic, AnEditThatDropsStorage2EndsItAtOnce) {
    Night night("2026-01-06 00:30");
    night.Begin();
    // The phase has to be running, as the edit takes away the settings that it is working with.
    ASSERT_EQ(night.RunningPhase(), Phase::Storage2);
    night->SaveProgram("A1", programWith([](auto& p) { p.Storage2.reset(); }));
    EXPECT_TRUE(night.Log.Has("[auto] WARNING: Storage2 config is nil"));
    // No storage controller is made for the tick that it lasts.
    EXPECT_EQ(night.Log.Count("Storage2: Using storage program"), 1);
    night->Tick();
    EXPECT_EQ(night.RunningPhase(), Phase::Thawing);
}

TEST(Automatic, AProgramThatCannotStartIsAnAlarm) {
    // A duration without its seconds is zero, which the program is refused for.
    Night night("2026-01-05 17:00", programWith([](auto& p) { p.PreCooling.Proceed = {Action::Duration}; }));
    night.Begin();
    EXPECT_TRUE(night->Alarms.Has(Code::AutoProgramInvalid));
    EXPECT_THAT(night->Events("mode.auto"), SizeIs(1));
    night->SaveProgram("A1", NightProgram());
    // Eleven seconds are enough for the next attempt, so saving a good program starts the run
    // without anyone choosing the mode again.
    night->Run(11s);
    EXPECT_EQ(night.RunningPhase(), Phase::PreCooling);
}

TEST(Automatic, AThawingCurveThatCannotBeMadeIsAnAlarmWhenThawingBegins) {
    // Without a curve the thaw takes no time, and storage 2 lasts until proofing.
    Night night("2026-01-06 04:30", programWith([](auto& p) { p.Thawing.Curve = dtos::ThawingCurve{99}; }));
    night.Begin();
    EXPECT_EQ(night.RunningPhase(), Phase::Storage2);
    EXPECT_FALSE(night->Alarms.Has(Code::AutoProgramInvalid));
    // The fault has gone unnoticed until here because the plan merely left the thaw out. It
    // becomes an alarm when the phase itself has to begin.
    night.RunTo("2026-01-06 05:00");
    night->Tick();
    EXPECT_TRUE(night->Alarms.Has(Code::AutoProgramInvalid));
    EXPECT_TRUE(night.Log.Has("Error in thawing Begin: unknown thawing curve 99"));
}

TEST(Automatic, AThawThatPointsDownwardsTakesNoTimeFromProofing) {
    Night night("2026-01-05 23:10", programWith([](auto& p) { p.Thawing.Factor = -7; }));
    night.Begin();
    ASSERT_TRUE(night.Reaches(Phase::Proofing));
    // Proofing still has its full hour before the bake at six.
    EXPECT_EQ(night.Now(), "01-06 05:00:00");
}

TEST(Automatic, ARestartResumesThePhaseWhereItWas) {
    dtos::AutoProgram program = programWith([](auto& p) { p.Retarding.Proceed = {Action::Duration, 1800}; });
    Night night("2026-01-05 18:00", program);
    night.Begin();
    ASSERT_OK(night->Control.Engine.Command("auto.skipWaitingOnDoor"));
    night.RunTo("2026-01-05 18:20");
    ASSERT_EQ(night.RunningPhase(), Phase::Retarding);
    night.Restart();
    night->Tick();
    EXPECT_EQ(night.RunningPhase(), Phase::Retarding);
    // Ten of the 30 minutes are left after the restart. If the duration began anew, the phase
    // would last until 18:50.
    night->RunUntil([&] { return night.RunningPhase() != Phase::Retarding; }, 12h);
    EXPECT_THAT(night.Now(), StartsWith("01-05 18:30"));
}

TEST(Automatic, AProgramWhoseOwnFileIsDamagedGoesOnOnDefaultsUnderItsAlarmUntilItIsSaved) {
    // 3 °C differs from the default, so the set point tells which of the two programs is running.
    const dtos::AutoProgram program = programWith([](auto& p) { p.Storage1.T = 3; });
    for (const char* damage : {"", "name = 7", "[storage1]\nt = \"cold\""}) {
        SCOPED_TRACE(damage);
        Night night("2026-01-05 23:10", program);
        night.Begin();
        ASSERT_EQ(night.RunningPhase(), Phase::Storage1);
        ASSERT_EQ(night->Data.EffectiveTSet.Get(), 3);

        night->Dir.Write("data/programs/auto/A1.toml", damage);
        night.Restart();
        night->Tick();
        // The dough is held as a program of defaults holds it, towards the same bake.
        EXPECT_EQ(night.RunningPhase(), Phase::Storage1);
        EXPECT_EQ(night->Data.EffectiveTSet.Get(), dtos::AutoStorage1().T);
        // The time of the bake must not be lost with the file, as the later phases are planned
        // back from it.
        EXPECT_EQ(night->Clients.Objects.AutoStatus.Get<dtos::AutoStatus>()->BakingTime,
                  platform::ToUnix(Night::At("2026-01-06 06:00")));
        EXPECT_TRUE(night->Alarms.Has(Code::AutoProgramInvalid, "programs/auto/A1.toml"));

        night->SaveProgram("A1", program);
        night->Tick();
        EXPECT_EQ(night->Data.EffectiveTSet.Get(), 3) << "the saved program takes over from its stand-in";
        EXPECT_FALSE(night->Alarms.Has(Code::AutoProgramInvalid, "programs/auto/A1.toml"));
        EXPECT_TRUE(night.Reaches(Phase::Proofing));
        EXPECT_EQ(night.Now(), "01-06 05:00:00");
    }
}

TEST(Automatic, AScheduledProgramWhoseFileIsDamagedStartsOnDefaultsUnderItsAlarm) {
    Night night("2026-01-05 17:00");
    // Here no run is under way: the schedule names the program, and its file is not TOML at all.
    night->Dir.Write("data/programs/auto/A1.toml", "[[[");
    night.Restart();
    night.Begin();
    EXPECT_EQ(night.RunningPhase(), Phase::PreCooling);
    EXPECT_EQ(night->Data.EffectiveTSet.Get(), dtos::AutoPreCooling().T);
    EXPECT_TRUE(night->Alarms.Has(Code::AutoProgramInvalid, "programs/auto/A1.toml"));
}

TEST(Automatic, CoolingIsResumedThoughTheScheduleHasNoFurtherBake) {
    Night night("2026-01-06 05:50");
    night.Schedule([](auto& schedule) {
        // This leaves Tuesday the 6th, whose bake is past when the power fails at 06:30. Resuming
        // therefore cannot depend on finding a next bake.
        for (const int day : {0, 1, 3, 4, 5, 6}) schedule.Days[day].Skip = true;
    });
    night.Begin();
    night.RunTo("2026-01-06 06:30");
    night.CutPower(30min);
    EXPECT_EQ(night.RunningPhase(), Phase::Cooling);
    EXPECT_EQ(night->Data.EffectiveTSet.Get(), 20);
}

TEST(Automatic, ARunThatEndedWhileThePowerWasOffLeavesTheCabinetOff) {
    Night night("2026-01-06 05:50");
    night.Begin();
    // The power is back at 08:50, when the cooling that was due after the bake is over as well.
    // The next Begin starts on a new run.
    night.CutPower(3h);
    night->Tick();
    EXPECT_EQ(night.RunningMode(), Mode::Off);
    night.Begin();
    EXPECT_EQ(night.RunningPhase(), Phase::PreCooling);
}

TEST(Automatic, DoughThatIsToBeCooledAfterTheBakeIsCooledThoughThePowerWasOffAtTheBake) {
    const dtos::AutoProgram uncooled = programWith([](auto& p) { p.After->AddCoolingCurve = false; });
    const struct {
        const char* Cut;
        dtos::AutoProgram Program;
        Phase Resumed;
    } cases[] = {
        {"2026-01-06 05:50", NightProgram(), Phase::Cooling},
        {"2026-01-06 03:00", NightProgram(), Phase::Cooling},
        {"2026-01-06 05:50", uncooled, Phase::None},
        {"2026-01-05 23:30", NightProgram(), Phase::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        Night night(c.Cut, c.Program);
        night.Begin();
        night.CutPower(Night::At("2026-01-06 06:50") - Night::At(c.Cut));
        night->Tick();
        EXPECT_EQ(night.RunningPhase(), c.Resumed);
        if (c.Resumed == Phase::None) continue;
        EXPECT_EQ(night->Clients.Objects.AutoStatus.Get<dtos::AutoStatus>()->BakingTime,
                  platform::ToUnix(Night::At("2026-01-06 06:00")));
        EXPECT_EQ(night->Data.EffectiveTSet.Get(), 30);
        // Two degrees above the set point make sure that the resumed phase really cools and is not
        // just shown.
        night->Set("cur.T", 32);
        EXPECT_TRUE(night->RunUntil([&] { return night->Data.CoolingOn.GetBool(); }, 10min));
    }
}

TEST(Automatic, ARunIsResumedAfterAnotherModeAndFromAnOlderVersionsFileButNotAfterAStop) {
    Night night("2026-01-05 17:00");
    night.Begin();
    ASSERT_OK(night->Control.Engine.Command("auto.nextPhase"));
    night->Tick();
    // Mode 1 interrupts the run without ending it, so going back to 0 takes it up in the same
    // phase. After auto.stop below, the same step offers a new start instead.
    night->Set("set.MODE", 1);
    night->Set("set.MODE", 0);
    EXPECT_EQ(night.RunningPhase(), Phase::Retarding);

    const std::string saved = *night->State.Persist.Get<std::string>("AutoState");
    ASSERT_OK(night->Control.Engine.Command("auto.stop"));
    night->Tick();
    night->Set("set.MODE", 0);
    EXPECT_TRUE(night->HasPrompt("start_auto_program"));
    night->Answer("start_auto_program", 1);
    night->Tick();

    // The older file holds the same text as AutoState. It is used once and then removed, so that
    // it cannot bring the run back another time.
    night->Dir.Write("data/auto-state.json", saved);
    night->Set("set.MODE", 0);
    EXPECT_EQ(night.RunningPhase(), Phase::Retarding);
    EXPECT_FALSE(utils::Exists(night->Dir / "data/auto-state.json"));

    // A file that cannot be read is gone too, and the next bake is offered instead.
    night->Set("set.MODE", 1);
    // With AutoState gone the file is the only source, and its first 20 characters are no complete
    // JSON.
    ASSERT_OK(night->State.Persist.Delete("AutoState"));
    night->Dir.Write("data/auto-state.json", saved.substr(0, 20));
    night->Set("set.MODE", 0);
    EXPECT_TRUE(night.Log.Has("[sm/auto] Cannot resume program: "));
    EXPECT_FALSE(night.Log.Has("Failed to unmarshal auto state"));
    EXPECT_TRUE(night->HasPrompt("start_auto_program"));
    EXPECT_FALSE(utils::Exists(night->Dir / "data/auto-state.json"));
}

/// The dough is proofed at six and left to proof on, with the oven on; it is to be cooled after ten minutes.
struct Recool : Night, Test {
    Recool()
        : Night("2026-01-06 05:50", programWith([](auto& p) {
                    // The delay is in minutes from the bake at six. The constructor stops at
                    // 06:09, one minute before it is over. No storage program is saved as gone, so
                    // the cooling has to manage with its own 3 °C.
                    p.Proofing.Recool = {.Enabled = true, .Delay = 10, .T = 3, .Program = "gone"};
                    p.After = dtos::AutoAfter{.Mode = dtos::AfterMode::Proofing, .T = 25, .Program = "P1"};
                })) {
        Begin();
        RunTo("2026-01-06 06:09");
    }

    // Lets a test reach the cabinet through the arrow of Night, which it could not use on the
    // fixture's own pointer.
    Night& Unit = *this;
};

TEST_F(Recool, DoughThatNobodyComesForIsCooledEvenIfItsProgramIsGone) {
    EXPECT_EQ(RunningPhase(), Phase::Proofing);
    Unit->Run(2min);
    EXPECT_TRUE(Unit->Alarms.Has(Code::EmergencyCoolingActivated));
    EXPECT_TRUE(Unit->HasPrompt("prompts.recool_activated"));
    EXPECT_EQ(Unit->Data.EffectiveTSet.Get(), 3);
    EXPECT_TRUE(Unit->Data.CoolingOn.GetBool());
}

TEST_F(Recool, APowerCutDoesNotLeaveTheDoughToWarmUp) {
    CutPower(2h);
    Unit->Tick();
    EXPECT_TRUE(Unit->HasPrompt("recool_pending"));
    // Eleven minutes cover the delay of ten, should it begin again when the power returns.
    Unit->Run(11min);
    EXPECT_TRUE(Unit->Alarms.Has(Code::EmergencyCoolingActivated));
    EXPECT_EQ(RunningMode(), Mode::Storage);
}

TEST_F(Recool, OpeningTheDoorGoesOnToTheAfterMode) {
    EXPECT_TRUE(Unit->Data.OvenOn.GetBool());
    Load();
    // This passes 06:10, when the cooling would have started if the door had stayed shut.
    Unit->Run(5min);
    EXPECT_EQ(RunningMode(), Mode::Proofing);
    EXPECT_THAT(Unit->Clients.Prompts.Pending(), IsEmpty());
    EXPECT_FALSE(Unit->Alarms.Has(Code::EmergencyCoolingActivated));
}

TEST(Automatic, TheOvenAndTheCallForTheBakerOutlastTheProgram) {
    Night night("2026-01-06 05:20", programWith([](auto& p) {
                    p.Proofing.Indications = dtos::Indication::BlinkLight;
                    p.After = dtos::AutoAfter{.Mode = dtos::AfterMode::Proofing, .T = 25, .Program = "P1"};
                }));
    night.Begin();
    ASSERT_TRUE(night->RunUntil([&] { return night->Data.OvenOn.GetBool(); }, 1h));
    EXPECT_EQ(night.Now(), "01-06 05:30:00");
    night.RunTo("2026-01-06 06:05");
    EXPECT_TRUE(night->Data.OvenOn.GetBool());

    // The light blinks, so a single look could catch it dark. Ten seconds without light count as
    // off.
    const auto lights = [&] { return night->RunUntil([&] { return night->Data.Setpoints.Lights.GetBool(); }, 10s); };
    EXPECT_TRUE(lights());
    // The call for the baker and the oven end separately: the answer stops the blinking, and the
    // oven needs its own command.
    night->Answer("prompts.program_completed", 0);
    ASSERT_OK(night->Control.Engine.Command("oven.off"));
    night->Set("set.LIGHT", 0);
    night->Set("set.LIGHT", 0);
    EXPECT_FALSE(lights());
    EXPECT_FALSE(night->Data.OvenOn.GetBool());
}

}  // namespace
}  // namespace morva::testing
