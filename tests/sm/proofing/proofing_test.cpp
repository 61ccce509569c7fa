/*
 * Runs proofing programs in a cabinet and checks the heating, cooling, steam, fan and drying that
 * result. The first test lets the climate develop by itself; the others hold it and set the room's
 * temperature by hand where the control has to react. SecondsOn and Watch move the clock on while
 * they measure, so the checks of a test depend on their order.
 */
#include "sm/cabinet_test.h"

namespace morva::testing {
namespace {

using Proofing = CabinetTest;

TEST_F(Proofing, AColdRoomReachesAndHoldsItsClimateWithThePotFillingHeatingAndEmptying) {
    Start();
    Set("cur.T", 4);
    Set("cur.H_real", 60);
    Switch({Mode::Proofing, "P1", 32, 80});
    // Two hours to warm up from 4 °C, so that the bands below see the settled room and not the way
    // there.
    Run(2h);

    Band temp;
    Band humidity;
    Watch(6h, [&] {
        temp.Add(Data.T.Get());
        humidity.Add(Data.HReal.Get());
    });
    EXPECT_THAT((std::array{temp.Low, temp.High}), Each(DoubleNear(32, 1)));
    EXPECT_THAT((std::array{humidity.Low, humidity.High}), Each(AllOf(Ge(77), Le(86))));

    EXPECT_THAT(Events("steam."), Contains("steam.emptying"));
    EXPECT_TRUE(Data.SteampotInitialized.GetBool());
    EXPECT_GT(Data.Counters.SteamPot.WaterCycles, 5);
    EXPECT_GT(Data.Counters.SteamPot.OpSecs, 300);
    EXPECT_GE(Data.Counters.SteamPot.DrainCycles, 1);
    EXPECT_THAT(Alarms.Active(), IsEmpty());

    Set("set.MODE", 4);
    EXPECT_TRUE(Clients.Objects.AirCycleStatus.IsNil());
    EXPECT_EQ(SecondsOn(Data.HeatOn, 2min) + SecondsOn(Data.SteamOn, 2min), 0);
}

TEST_F(Proofing, ARaisedSetpointIsRampedToAsFastAsTheHeatersFollowUnlessBoosted) {
    Start(Climate::Held);
    SaveProgram("P1", dtos::ProofingProgram{.AllowHeatBoost = true, .PidHeat = 1});
    Switch({Mode::Proofing, "P1", 22, 20});
    EXPECT_EQ(Data.EffectiveTSet.Get(), 22) << "from standby there is no ramp";

    Set("set.proofing.T", 35);
    Run(90s);
    // At one degree in 90 s, the 13 from 22 to 35 would take about 20 minutes, so a setpoint that
    // is still short after an hour is being held back by the room.
    EXPECT_EQ(Data.EffectiveTSet.Get(), 23);
    Run(1h);
    EXPECT_LT(Data.EffectiveTSet.Get(), 35) << "it waits for a room that does not follow";
    EXPECT_TRUE(Data.Setpoints.Proofing.AllowHeatBoost.GetBool());

    Set("set.heat_boost", 1);
    EXPECT_EQ(Data.EffectiveTSet.Get(), 35);
    Set("cur.T", 33);
    EXPECT_FALSE(Data.Setpoints.Proofing.HeatBoost.GetBool() || Data.Setpoints.Proofing.AllowHeatBoost.GetBool());
}

TEST_F(Proofing, TheFanSweepsItsRangeAndLockedSetpointsStay) {
    Start(Climate::Held);
    SaveProgram("P1", dtos::ProofingProgram{.Setpoints = {.Fixed = true, .T = 15, .H = 40}, .FanSpeedIdle = {20, 40}});
    Set("set.MODE", 2);
    Set("set.proofing.T", 30);
    Band fan;
    Watch(5min, [&] { fan.Add(Data.FanRegulated.Get()); });
    EXPECT_EQ(std::pair(fan.Low, fan.High), std::pair(20.0, 40.0));
    EXPECT_EQ(Data.EffectiveTSet.Get(), 15);
    EXPECT_TRUE(Data.Setpoints.Fixed.GetBool());
}

TEST_F(Proofing, ARoomThatIsTooWarmIsCooledWithPausesAroundItAndNoHeat) {
    Start(Climate::Held);
    SaveProgram("P1", dtos::ProofingProgram{.Type = "RC", .AllowCooling = true, .CoolingProgram = "S1"});
    Data.T.Set(36);
    Switch({Mode::Proofing, "P1", 30, 20});
    // About 10 s of the 30 are the pause before the cooling starts.
    EXPECT_NEAR(SecondsOn(Data.CoolingOn, 30s), 20, 0.3);
    EXPECT_TRUE(Clients.Objects.AirCycleStatus.Get<dtos::AirCycleStatus>()->Cooling);

    Set("cur.T", 25);
    EXPECT_FALSE(Data.CoolingOn.GetBool());
    // After cooling, the heat waits for about a minute: nothing in these 58 s, then more than half
    // of the next 100 s.
    EXPECT_EQ(SecondsOn(Data.HeatOn, 58s), 0);
    EXPECT_GT(SecondsOn(Data.HeatOn, 100s), 50);

    SaveProgram("P1", dtos::ProofingProgram{.Type = "R", .AllowCooling = true, .CoolingProgram = "S1"});
    Data.T.Set(36);
    EXPECT_EQ(SecondsOn(Data.CoolingOn, 10min), 0) << "that cabinet has no compressor";
}

TEST_F(Proofing, AnotherStorageProgramForCoolingTakesEffectAtOnce) {
    Start(Climate::Held);
    SaveProgram("S1", dtos::StorageProgram{.MinTimeCompressor = 0});
    SaveProgram("S2", dtos::StorageProgram{.MinTimeCompressor = 5});
    dtos::ProofingProgram program{.Type = "RC", .AllowCooling = true, .CoolingProgram = "S1"};
    SaveProgram("P1", program);
    Data.T.Set(25);
    Switch({Mode::Proofing, "P1", 30, 20});

    program.CoolingProgram = "S2";
    SaveProgram("P1", program);
    Data.T.Set(36);
    Run(60s);
    ASSERT_TRUE(Data.CoolingOn.GetBool());
    Set("cur.T", 25);
    // Cooling begins some 10 s into the 60, so the compressor has run for about 50 s when the room
    // turns cold. The 5 minutes of S2 leave 300 - 50 = 250 s; with the 0 of S1 it would stop at
    // once.
    EXPECT_NEAR(SecondsOn(Data.CoolingOn, 10min), 250, 1) << "the compressor runs as long as the new program says";
}

TEST_F(Proofing, DehumidifyingRunsForItsTimeAndThenWaitsForItsCycle) {
    Start(Climate::Held);
    SaveProgram(
        "P1",
        dtos::ProofingProgram{
            .Type = "RC", .EnableDehumidification = true, .CoolingOpeningTime = 90, .CoolingSettingsProgram = "S1"});
    Switch({Mode::Proofing, "P1", 20, 40});
    EXPECT_EQ(Data.Dehumidify.Get(), 90);
    // Cooling lasts for the opening time of 90 s and then pauses. The cycle is about 5 minutes, so
    // these 295 s hold one run, and 10 s later the next has begun.
    EXPECT_NEAR(SecondsOn(Data.CoolingOn, 295s), 90, 0.3);
    EXPECT_TRUE(Data.CoolingPause.GetBool());
    Run(10s);
    EXPECT_TRUE(Data.Dehumidify.GetBool());
    Set("set.MODE", 4);
    EXPECT_FALSE(Data.Dehumidify.GetBool());
}

}  // namespace
}  // namespace morva::testing
