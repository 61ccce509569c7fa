/*
 * Runs the whole board on a hand-moved clock with its bus line unplugged, so what the tests see
 * comes from the values they put into the table. A test sets values through the table or, for
 * outputs, through the rig's writer, lets time pass with Run, and then reads the table, the wear
 * counters, the alarms or the stored state. State is carried over only where a second rig is built
 * from the first.
 */
#include "rig.h"

namespace morva::testing {
namespace {

using sm::alarm::Code;
using switchboard::Activity;

struct Switchboard : Test {
    Switchboard() { rig.Start(); }

    // Declared before the rig, so it already captures what the board logs while starting; data
    // refers into the rig and has to come after it.
    LogCapture log;
    SwitchboardRig rig;
    switchboard::TheData& data = rig.Data;
};

TEST_F(Switchboard, SetPointsAndCountersOutlastARestartButOutputsAndPassingStatesDoNot) {
    EXPECT_EQ(data.Setpoints.Mode.Get(), switchboard::ModeOff);
    data.Setpoints.Mode.Set(switchboard::ModeProofing);
    data.Setpoints.Storage.TSet.Set(-2.5);
    data.Counters = {.UVLightOpSecs = 7, .SteamPot = {.MaxAmps = 9.5}};
    for (auto* value : {&data.T, &data.Setpoints.Lights, &data.FanSpeedOverride, &data.Dehumidify}) value->Set(30);
    rig.Outputs.Set(data.HeatOn, 30);
    ASSERT_OK(rig.Board.SaveState());

    SwitchboardRig next(rig);
    next.Start();
    EXPECT_EQ(next.Data.Setpoints.Mode.Get(), switchboard::ModeProofing);
    EXPECT_EQ(next.Data.Setpoints.Storage.TSet.Get(), -2.5);
    EXPECT_EQ(next.Data.Counters, data.Counters);
    EXPECT_EQ(next.Data.T.Get(), 0);
    EXPECT_EQ(next.Data.HeatOn.Get(), 0);
    EXPECT_EQ(next.Data.Setpoints.Lights.Get(), 0);
    // The override starts at -1, not at 0 like the others here.
    EXPECT_EQ(next.Data.FanSpeedOverride.Get(), -1);
    EXPECT_EQ(next.Data.Dehumidify.Get(), 0);
}

TEST_F(Switchboard, ADamagedStateFileIsNotUsedEvenInPart) {
    SwitchboardRig next;
    // The mode by itself would decode; only the counter has the wrong type. The mode must still
    // come up as off, so nothing may be applied before the whole file has decoded.
    next.Dir.Write("data/switchboard_state.toml", "[Values]\n\"set.MODE\" = 2\n[Counters]\nUVLightOpSecs = \"x\"\n");
    next.Start();
    EXPECT_EQ(next.Data.Setpoints.Mode.Get(), switchboard::ModeOff);
    EXPECT_TRUE(log.Has("WARNING: Failed to load state: Failed to decode 'switchboard_state.toml'"));
}

TEST_F(Switchboard, FollowsTheGeneralConfigurationWithinTheTablesSlots) {
    // The table has eight evaporator slots: 12 is cut to 8, and -1 gives none instead of wrapping
    // to a huge unsigned count.
    for (const auto& [configured, fitted] : {std::pair{3, 3U}, {12, 8U}, {-1, 0U}}) {
        rig.Configure([count = configured](auto& general) { general.General.EvaporatorCount = count; });
        rig.Run();
        EXPECT_EQ(data.FittedEvaporators().size(), fitted);
    }
    EXPECT_FALSE(data.IsFreezer);
    rig.Configure([](auto& general) { general.System.AccessiblePrograms = {"STORAGE_KF"}; });
    rig.Run();
    EXPECT_TRUE(data.IsFreezer);
}

TEST_F(Switchboard, ShownHumidityRisesAtOnceAndFallsSlowlyWhileTheCabinetRuns) {
    const auto shownAfter = [&](double measured, platform::Duration time) {
        data.HReal.Set(measured);
        rig.Run(time);
        return data.H.Get();
    };
    data.Setpoints.Mode.Set(switchboard::ModeStorage);
    EXPECT_EQ(shownAfter(80, 1s), 80);
    // Down 1 after 5 s, on average 0.2 a second; within the next minute it reaches the measured 70
    // and stops there.
    EXPECT_NEAR(shownAfter(70, 5s), 79, 1e-9);
    EXPECT_EQ(shownAfter(70, 1min), 70);
    data.Setpoints.Mode.Set(switchboard::ModeOff);
    EXPECT_EQ(shownAfter(40, 1s), 40);
}

TEST_F(Switchboard, CountsTheSteamPotsWear) {
    for (auto* output : {&data.SteamOn, &data.SteamWaterInOn}) rig.Outputs.Set(*output, 1);
    for (const double amps : {9, 12, 3}) data.SteampotAmps.Set(amps);
    rig.Run(10s);
    for (auto* output : {&data.SteamOn, &data.SteamWaterInOn}) rig.Outputs.Set(*output, 0);
    rig.Run(5s);
    const std::int64_t now = rig.Clock.Unix();
    // The 5 s after switching off add nothing, and the last activity stays at the moment the steam
    // stopped, 5 s ago.
    EXPECT_EQ(
        data.Counters.SteamPot,
        (dtos::SteamPotStats{.OpSecs = 10, .OpCycles = 1, .MaxAmps = 12, .SecsSinceClean = 10, .WaterCycles = 1}));
    EXPECT_EQ(rig.State.Persist.Get<std::int64_t>(switchboard::LastSteamActivityKey), now - 5);

    rig.Board.Stats.SteamerClearStats();
    // Clearing restarts the maximum from the present 3 A, not from 0, and keeps the time since
    // cleaning.
    EXPECT_EQ(data.Counters.SteamPot, (dtos::SteamPotStats{.ClearTime = now, .MaxAmps = 3, .SecsSinceClean = 10}));
}

TEST_F(Switchboard, ADoorLeftOpenCountsAsOneOpeningAcrossMinutes) {
    data.DoorClosed.Set(0);
    rig.Outputs.Set(data.CoolingOn, 1);
    rig.Run(1min);
    EXPECT_EQ(rig.Board.Stats.GetAndClearDoorStats(), (Activity{1, 60}));
    // Reading cleared the counts while the door stood open, so the next 30 s are counted without a
    // second opening.
    rig.Run(30s);
    data.DoorClosed.Set(1);
    rig.Run(30s);
    EXPECT_EQ(rig.Board.Stats.GetAndClearDoorStats(), (Activity{0, 30}));
    EXPECT_EQ(rig.Board.Stats.GetAndClearCoolingStats(), (Activity{1, 120}));
    EXPECT_EQ(rig.Board.Stats.GetAndClearExtSteamStats(), Activity{});
}

TEST_F(Switchboard, AWornUVLampRaisesItsAlarmUntilItIsReplaced) {
    ASSERT_OK(rig.State.Files.Save(dtos::AlarmSettings{.UVMaxOpHours = 1}));
    rig.Outputs.Set(data.UVLight, 1);
    // One hour is 3600 s: no alarm at 3599 s, but one at 3601 s.
    rig.Run(3599s);
    EXPECT_FALSE(rig.State.Alarms.Has(Code::UVOperationTimeExceeded));
    rig.Run(2s);
    EXPECT_TRUE(rig.State.Alarms.Has(Code::UVOperationTimeExceeded));
    EXPECT_TRUE(data.PendingAlarm.GetBool());

    rig.Board.Stats.ClearUVLightStats();
    // The lamp is still on, so it counts again from zero and is far below the hour after this
    // minute.
    rig.Run(1min);
    EXPECT_FALSE(rig.State.Alarms.Has(Code::UVOperationTimeExceeded));
}

}  // namespace
}  // namespace morva::testing
