/*
 * Steps the storage controller through time and checks what it asks for in Wanted, which alarms it
 * raises and what it persists. A test puts inputs into Data and Settings, calls Enter to start
 * storage mode and Pass to let ticks run, then reads the result. State.Persist outlives Enter, so
 * a second Enter acts as a restart that keeps learned values while timers begin again. The
 * FanLearning tests build on this to feed the controller cooling pauses of known length.
 */
#include "sm/storage/rig.h"

namespace morva::sm::storage {
namespace {

using Code = alarm::Code;

TEST_F(StorageTest, CoolsThroughItsBandAndLetsTheFanRunOn) {
    Enter();
    Pass(5s);
    EXPECT_FALSE(Wanted.RequestCooling);
    EXPECT_EQ(Wanted.FanRegulated, 75);
    EXPECT_TRUE(Wanted.SwitchSuctionLine);

    // The request holds its state inside the band: it comes on at -18, stays on at -19.9 and drops
    // at -20.
    Data.T.Set(-18);
    Pass(1s);
    EXPECT_TRUE(Wanted.RequestCooling);
    EXPECT_EQ(Wanted.FanRegulated, 100);

    Data.T.Set(-19.9);
    Pass(1min);
    EXPECT_TRUE(Wanted.RequestCooling);

    Data.T.Set(-20);
    // The fan keeps its cooling speed for 20 s after the request drops, so 100 still stands here
    // and 75 comes one second later.
    Pass(20s);
    EXPECT_FALSE(Wanted.RequestCooling);
    EXPECT_EQ(Wanted.FanRegulated, 100);
    Pass(1s);
    EXPECT_EQ(Wanted.FanRegulated, 75);

    // A suspension outranks the temperature: even a room at 0 gets no cooling.
    Storage->SuspendCooling(true);
    Data.T.Set(0);
    Pass(5s);
    EXPECT_FALSE(Wanted.RequestCooling);
}

TEST_F(StorageTest, AnInvertedBandDoesNotHangTheTick) {
    // Start lies below Stop, so a temperature between them meets both conditions and the decision
    // could flip without end. The tick has to come back by itself and log that it gave up.
    Settings.Hysteresis = {.Start = -5, .Stop = 5};
    Enter();
    Pass(1s);
    EXPECT_TRUE(Log.Has("Loop count exceeded 1000"));
}

TEST_F(StorageTest, FollowsTheOperatorsSetPointOnlyWhereHeMayChangeIt) {
    const auto effective = [&](int mode, dtos::Setpoints setpoints) {
        Data.Setpoints.Mode.Set(mode);
        Settings.Setpoints = setpoints;
        Enter(-18);
        // The operator's -4.26 is rounded to a tenth, -4.3. It wins in storage mode unless the set
        // point is fixed without being changeable; otherwise the fixed value or the -18 given to
        // Enter holds.
        Data.Setpoints.Storage.TSet.Set(-4.26);
        Pass(1s);
        return std::pair(Data.EffectiveTSet.Get(), Data.Setpoints.Fixed.GetBool());
    };
    EXPECT_THAT(effective(switchboard::ModeStorage, {}), Pair(-4.3, false));
    EXPECT_THAT(effective(switchboard::ModeStorage, {.Fixed = true, .T = -18}), Pair(-18, true));
    EXPECT_THAT(effective(switchboard::ModeStorage, {.Fixed = true, .UserChangeable = true}), Pair(-4.3, false));
    EXPECT_THAT(effective(switchboard::ModeAuto, {}), Pair(-18, false));
}

TEST_F(StorageTest, ACompressorThatDoesNotStartIsAnAlarmUnlessTheCabinetHoldsItBack) {
    Wire({"COMPRESSOR_IN_OPERATION"});
    Data.T.Set(-10);
    Enter();

    // Neither ten minutes with a work mode active nor ten with the door open count towards the
    // alarm. The wait starts once both are over, so 115 s are still too few and 125 s are enough.
    Given.Meta.WorkmodeActive = true;
    Pass(10min);
    Given = {};
    Data.DoorClosed.Set(0);
    Pass(10min);
    Data.DoorClosed.Set(1);
    Pass(115s);
    EXPECT_FALSE(Raised(Code::CompressorDoesNotStart));
    Pass(10s);
    EXPECT_TRUE(Raised(Code::CompressorDoesNotStart));

    Data.Cooling.CompressorOn.Set(1);
    Enter();
    Pass(1s);
    EXPECT_FALSE(Raised(Code::CompressorDoesNotStart));
}

TEST_F(StorageTest, SafetyInputsRaiseAndEndTheirAlarms) {
    Wire({"HIGH_PRESSURE_ALARM", "COMPRESSOR_SAFETY_CIRCUIT_OK", "DEFROST_SAFETY_CIRCUIT_OK"});
    Enter();
    const auto alarmsAfter = [&](platform::Duration duration) {
        Pass(duration);
        return std::tuple(Raised(Code::HighPressure), Raised(Code::CompressorSafetyCircuit),
                          Raised(Code::DefrostSafetyCircuit));
    };
    const auto trip = [&](bool tripped) {
        Data.Cooling.HighPressureAlarm.SetBool(tripped);
        Data.Cooling.CompressorSafetyCircuitOk.SetBool(tripped);
        Data.DefrostSafetyCircuitOk.SetBool(!tripped);
    };
    trip(true);
    // High pressure has to last: four seconds raise nothing, the fifth does. The defrost circuit
    // is reported in that same second, after the heater of evaporator 1 has been switched on.
    EXPECT_THAT(alarmsAfter(4s), FieldsAre(false, true, false));
    Switches.Set(Data.Evaporators[1].Heating, 1);
    EXPECT_THAT(alarmsAfter(1s), FieldsAre(true, true, true));
    trip(false);
    EXPECT_THAT(alarmsAfter(1s), FieldsAre(false, false, false));
}

TEST_F(StorageTest, AFreezerPausesForAnOpenDoorButNotForLong) {
    Settings.Type = "K";
    Enter();
    const auto runsAfter = [&](platform::Duration duration) {
        Pass(duration);
        return Wanted.RunFreezer;
    };
    // The pause begins at 120 s of open door and ends after 600 s, so the freezer runs again at
    // second 721 though the door is still open.
    Data.DoorClosed.Set(0);
    EXPECT_TRUE(runsAfter(119s));
    EXPECT_FALSE(runsAfter(1s));
    EXPECT_FALSE(runsAfter(600s));
    EXPECT_TRUE(runsAfter(1s));

    // One second with the door shut resets both times, so the next opening brings a new pause. A
    // room at -8 then ends it early.
    Data.DoorClosed.Set(1);
    Pass(1s);
    Data.DoorClosed.Set(0);
    EXPECT_FALSE(runsAfter(200s));
    Data.T.Set(-8);
    EXPECT_TRUE(runsAfter(2s));

    Settings.Type = "CK";
    Enter();
    EXPECT_FALSE(runsAfter(20min));
}

TEST_F(StorageTest, PresenceStopsAFreezerByItsMode) {
    Wire({"PIR_SENSOR"});
    Data.IsFreezer = true;
    Settings.FreezerDelayStop = 0;
    Data.PIRSensor.Set(1);
    const struct {
        dtos::PIRMode Mode;
        int MaxStop;
        double Room;
        bool Runs;
    } cases[] = {
        {dtos::PIRMode::StopWhilePresent, 61, -19, false}, {dtos::PIRMode::StopWhilePresent, 60, -19, true},
        {dtos::PIRMode::StopWhilePresent, 0, -19, false},  {dtos::PIRMode::StopWhilePresent, 0, -8, true},
        {dtos::PIRMode::LikeDoor, 10, -8, false},
    };
    for (const auto& test : cases) {
        Settings.PIRMode = test.Mode;
        Settings.PIRMaxStopTime = test.MaxStop;
        Data.T.Set(test.Room);
        Enter();
        Pass(60s);
        EXPECT_EQ(Wanted.RunFreezer, test.Runs) << "case " << &test - cases;
    }
}

TEST_F(StorageTest, TheSubFloorMarkerExistsOnlyJustAfterItsHeatingCameOn) {
    const auto stateAfter = [&](platform::Duration duration) {
        Pass(duration);
        return std::pair(Wanted.SubFloorHeat, utils::Exists(State.DataDir / ".subfloor_heating_on"));
    };
    // Heating comes on at second 120 together with its marker. After the second Enter the marker
    // is gone at once, and by second 130 the heating is on but the marker has been removed again.
    Enter();
    EXPECT_THAT(stateAfter(119s), Pair(false, false));
    EXPECT_THAT(stateAfter(1s), Pair(true, true));
    Enter();
    EXPECT_THAT(stateAfter(1s), Pair(false, false));
    EXPECT_THAT(stateAfter(129s), Pair(true, false));
}

class FanLearning : public StorageTest {
protected:
    void settle() {
        // The hour and the 100 s pause bring the learning to its starting point. That pause is not
        // a sample: four more pauses are counted as 4/5.
        Enter();
        Pass(61min);
        pauses({100});
    }

    /// Cooling runs with pauses of so many seconds before them.
    void pauses(std::initializer_list<int> seconds) {
        for (const int pause : seconds) {
            Data.T.Set(-20);
            // The 20 s cover the fan's run-on, which is not part of the pause: a pause of 400 is
            // recorded as 400.0s. Going to -18 starts cooling and so closes the pause.
            Pass(std::chrono::seconds(20 + pause));
            Data.T.Set(-18);
            Pass(5s);
        }
    }

    double idleSpeed() {
        Data.T.Set(-20);
        Pass(25s);
        return Wanted.FanRegulated;
    }
};

TEST_F(FanLearning, LongerPausesSlowTheFanAndShorterOnesSpeedItUp) {
    settle();
    pauses({300, 400, 500, 600});
    EXPECT_TRUE(Log.Has("Collecting samples (4/5)"));
    pauses({700});
    EXPECT_EQ(idleSpeed(), 71);

    // One tick with the door open drops the samples collected so far, so the five falling pauses
    // below form a batch of their own.
    Data.DoorClosed.Set(0);
    Pass(1s);
    Data.DoorClosed.Set(1);
    settle();
    pauses({700, 600, 500, 400, 300});
    EXPECT_EQ(idleSpeed(), 73);

    // A new speed range makes the learned speed void, and the fan starts from the middle of 40 and
    // 60.
    Settings.FanSpeedIdle = {40, 60};
    SaveSettings();
    EXPECT_EQ(idleSpeed(), 50);
}

TEST_F(FanLearning, ARestartGoesOnFromTheSamplesSoFar) {
    settle();
    pauses({300, 400, 500});
    idleSpeed();
    settle();
    pauses({600, 700});
    // Each sample moves the average by 0.3 of the difference: 300, 330, 381, then after the
    // restart 446.7 and 522.7, which is 74.2 % above 300. Without the three stored samples the
    // figure would differ.
    EXPECT_TRUE(Log.Has("EMA change: 74.2%"));
    EXPECT_EQ(idleSpeed(), 71);
}

TEST_F(FanLearning, AnOpenDoorOrADefrostWritesNothingAfterItsFirstTick) {
    settle();
    pauses({300});
    Data.DoorClosed.Set(0);
    Pass(1s);
    EXPECT_EQ(State.Persist.Get<int>("slot.IdleSampleCount"), 0);

    // Not even the attempt is made: a value that is changed behind its back stays.
    ASSERT_OK(State.Persist.Set("slot.IdleSampleCount", 7));
    Pass(1min);
    EXPECT_EQ(State.Persist.Get<int>("slot.IdleSampleCount"), 7);
}

TEST_F(FanLearning, ADamagedRingIsStartedAfresh) {
    ASSERT_OK(State.Persist.Set("slot.IdleHistory", std::vector<double>(10, 300)));
    // Index 10 is one past the end of a ring of ten, and 50 samples cannot fit in it. The old
    // average must go too: blended with 300, the pause of 400 would log 330.0s and not 400.0s.
    ASSERT_OK(State.Persist.Set("slot.IdleHistoryIndex", 10));
    ASSERT_OK(State.Persist.Set("slot.IdleSampleCount", 50));
    ASSERT_OK(State.Persist.Set("slot.IdleEMA", 300));
    settle();
    pauses({10});
    EXPECT_EQ(State.Persist.Get<int>("slot.IdleSampleCount"), 0);
    pauses({400});
    EXPECT_TRUE(Log.Has("Collecting samples (1/5), EMA: 400.0s"));
}

TEST_F(FanLearning, AMissingRingIsStoredEmptyThoughThePauseIsTooShortToCount) {
    settle();
    pauses({10});
    EXPECT_TRUE(Log.Has("Ignoring short idle period"));
    EXPECT_EQ(State.Persist.Get<std::vector<double>>("slot.IdleHistory"), std::vector<double>(10, 0));
    EXPECT_EQ(State.Persist.Get<int>("slot.IdleHistoryIndex"), 0);
    EXPECT_EQ(State.Persist.Get<double>("slot.LastAdjustmentEMA"), 0);
}

TEST_F(FanLearning, ANewFixedSetPointStartsFromTheMiddleOfTheRange) {
    ASSERT_OK(State.Persist.Set("slot.BestFitFanSpeed", 60));
    // The speed of 60 was learned at -5. With the set point fixed at -18 it no longer applies, so
    // the fan falls back to 75.
    ASSERT_OK(State.Persist.Set("slot.TempSetpoint", -5));
    Settings.Setpoints = {.Fixed = true, .T = -18};
    Enter();
    EXPECT_EQ(idleSpeed(), 75);
}

}  // namespace
}  // namespace morva::sm::storage
