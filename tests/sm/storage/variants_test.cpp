/*
 * Checks the storage mode under different type codes: a humidifying retarder, a cabinet that dries
 * with two fans, and a shock freezer. A fixture fills Settings before Enter; a test then writes
 * readings to Data, lets time go by with Pass and compares Wanted, the log, or the result of a
 * blast cycle. Times add up within a test, so an expected value often depends on the Pass calls
 * before it.
 */
#include "sm/storage/rig.h"

namespace morva::sm::storage {
namespace {

TEST_F(StorageTest, TheTypeCodeDecidesWhatTheCabinetDrives) {
    Settings.BlastFan = 40;
    Settings.EnableHumidification = true;
    Enter();
    const auto features = [&](std::string type) {
        // The mode was entered once, above, so a new type has to take effect in the running mode
        // through SaveSettings.
        Settings.Type = std::move(type);
        SaveSettings();
        Pass(1s);
        return std::tuple(Wanted.UV, Storage->HasHumidityControl(), Wanted.BlastFan);
    };
    // The blast fan stays at 0 here although its setting is 40; of the four codes tried, DC alone
    // hands the 40 on.
    EXPECT_THAT(features("QXUV"), FieldsAre(true, true, 0));
    EXPECT_THAT(features("DC"), FieldsAre(false, false, 40));
    EXPECT_THAT(features("QXDA"), FieldsAre(true, true, 0));
    // Codes are matched by case: the lower-case spelling gets none of the three features.
    EXPECT_THAT(features("qxda"), FieldsAre(false, false, 0));
    // The command is unknown under this type. Under SF the same command is known, and is answered
    // with "not in blast cycle" when idle.
    EXPECT_EQ(Command("SF_Stop_Cycle"), "unknown command: SF_Stop_Cycle");
}

TEST_F(StorageTest, ARetarderHumidifiesOnlyBetweenCoolingRunsAndAboveFreezing) {
    Settings.Type = "QXUV";
    Settings.EnableHumidification = true;
    // A row gives one cause for stopping: the humidity has reached its set point of 80, the air is
    // below freezing while 70 % still calls for steam, or the air has warmed to the set point of 4
    // and cooling takes over.
    const struct {
        double Room;
        double Humidity;
        std::string_view Why;
    } stops[] = {{3, 80, "Stop humidify due to stop SP"},
                 {-0.5, 70, "Stop humidify due to low"},
                 {4, 70, "Humidify -> Monitor"}};
    for (const auto& stop : stops) {
        const LogCapture log;
        Data.T.Set(3);
        // Humidifying starts five points below the set point and ends at it: with 80 %, 75.1 does
        // not start it, 75 does, and 79.9 does not yet stop it.
        Data.HReal.Set(75.1);
        Enter(4, 80);
        Pass(5s);
        EXPECT_FALSE(log.Has("Start humidify"));
        Data.HReal.Set(75);
        Pass(1s);
        Data.HReal.Set(79.9);
        Pass(5s);
        EXPECT_FALSE(log.Has("Stop humidify"));

        Data.T.Set(stop.Room);
        Data.HReal.Set(stop.Humidity);
        Pass(5s);
        EXPECT_TRUE(log.Has(stop.Why)) << stop.Why;
        EXPECT_EQ(log.Count("Start humidify"), 1);
        EXPECT_EQ(Wanted.RequestCooling, stop.Room == 4);
    }
}

class DualAir : public StorageTest {
protected:
    // The start delay of the compressor is zero, so the times expected in the tests contain no
    // share of it.
    DualAir() {
        Wire({"DUAL_AIR_FAN_REGULATED", "EVAPORATOR_TEMPERATURE.1"});
        Settings.Type = "QXDA";
        Settings.EnableDehumidification = true;
        Settings.DelayStartCompressor = 0;
        Settings.FanSpeedIdle = {12, 60};
        Settings.Hysteresis = {2, 0};
        Data.T.Set(5);
        Data.HReal.Set(70);
        SetEvaps(-6, -30);
    }

    // FanRegulated comes first in the pair, DualAirFanSpeed second. The duration counts on from
    // the previous call.
    std::pair<double, double> fansAfter(platform::Duration duration) {
        Pass(duration);
        return {Wanted.FanRegulated, Wanted.DualAirFanSpeed};
    }
};

TEST_F(DualAir, DriesByTheWaterInTheAirAndHoldsTheCoilWithItsFan) {
    // Saturated air holds about 6.4 g of water per cubic metre at 4 °C and 6.8 g at 5 °C. The set
    // point thus means 5.1 g, and the room, at 5 °C and 70 %, has 4.8 g: nothing to dry. The extra
    // degree alone asks for no cooling, as the hysteresis is 2.
    Enter(4, 80);
    Pass(5s);
    EXPECT_FALSE(Wanted.RequestCooling);

    // Below the set point in percent, but a degree warmer.
    Data.HReal.Set(78);
    // 78 % at 5 °C is 5.3 g, more than the 5.1 g wanted, so drying begins.
    EXPECT_THAT(fansAfter(2min), Pair(20, 12));
    EXPECT_TRUE(Wanted.RequestCooling);

    // 72 % is 4.9 g and ends the drying. The regulated fan runs on at 12 after that and stops when
    // 30 s have passed.
    Data.HReal.Set(72);
    EXPECT_THAT(fansAfter(29s), Pair(12, 36));
    EXPECT_FALSE(Wanted.RequestCooling);
    EXPECT_THAT(fansAfter(1s), Pair(0, 36));

    // Counted from the change to 72 %, 59 s have passed at the first check and 61 s at the second:
    // even very damp air has to wait about a minute for the next cooling run.
    Data.HReal.Set(90);
    Pass(29s);
    EXPECT_FALSE(Wanted.RequestCooling);
    Pass(2s);
    EXPECT_TRUE(Wanted.RequestCooling);

    // The air is still at 90 %, but without the wired equipment the request is withdrawn.
    Wire({});
    Pass(1s);
    EXPECT_FALSE(Wanted.RequestCooling);
}

TEST_F(DualAir, TheIdleCoilIsAiredAtTheEndOfEveryTenMinutes) {
    Settings.DualAirIdleFanDutyCycle = 25;
    Enter(4, 80);
    // A duty of 25 % of 600 s is 150 s, placed at the end: the fan is off until 450 s, on at 451 s
    // and off again at 600 s.
    EXPECT_THAT(fansAfter(450s), Pair(0, 36));
    EXPECT_THAT(fansAfter(1s), Pair(60, 36));
    EXPECT_THAT(fansAfter(149s), Pair(0, 36));
}

TEST_F(DualAir, ADefrostOrderedWhileItDriesStartsWhenThatEnds) {
    Data.HReal.Set(95);
    Enter(4, 80);
    Pass(5s);
    // The order is accepted at once but waits, together with its "standby", until the air is dry
    // enough.
    EXPECT_EQ(Command("defrost.start standby"), "ok");
    Pass(1min);
    EXPECT_FALSE(Defrosting());

    Data.HReal.Set(60);
    Pass(1s);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_TRUE(Defrosting());
    EXPECT_EQ(Defrosting()->AfterAction, "standby");
}

class ShockFreeze : public StorageTest {
protected:
    // The first cycle runs for 100 s at -35; the second ends when the probe reaches -7, with 100 s
    // as its limit. The mode is entered here, so a test that changes Settings later has to call
    // SaveSettings.
    ShockFreeze() {
        Settings.Type = "SF";
        Settings.SF.Cycles = {{"Rolls", -35, 100, 80, "time"}, {"Loaves", -30, 100, 90, "probe", -7}};
        Enter();
    }

    const dtos::SFCycleResult* result() const { return Env.Objects.SFCycleResult.Get<dtos::SFCycleResult>(); }
};

TEST_F(ShockFreeze, ABlastEndsByTimeOrByItsProbe) {
    // The probe changes after 10 s, so -7 ends the cycle right then. At -6 the target is missed
    // and the time limit ends it. -1e9 lies below the target too, but does not count as reaching
    // it, and the cycle ends as a timed one.
    const struct {
        int Cycle;
        double Probe;
        std::string_view Reason;
        int Seconds;
    } cases[] = {{0, -20, "time", 100}, {1, -7, "target", 10}, {1, -6, "limit", 100}, {1, -1e9, "time", 100}};
    for (const auto& test : cases) {
        SCOPED_TRACE(fmt::format("cycle {}, probe {}", test.Cycle, test.Probe));
        const dtos::CycleConfig& cycle = Settings.SF.Cycles.at(test.Cycle);
        Data.SF.Probe.Set(20);
        ASSERT_EQ(Command(fmt::format("SF_Start_Cycle {}", test.Cycle)), "ok");
        Pass(10s);
        EXPECT_TRUE(Wanted.RequestCooling);
        EXPECT_EQ(Wanted.BlastFan, cycle.FanSpeed);
        EXPECT_EQ(Data.EffectiveTSet.Get(), cycle.T);

        Data.SF.Probe.Set(test.Probe);
        // A result left over from the previous row would end this wait at once and fail the checks
        // below, so the start of a cycle has to clear it.
        ASSERT_TRUE(PassUntil([&] { return result() != nullptr; }, 5min));
        EXPECT_EQ(result()->Reason, test.Reason);
        EXPECT_EQ(result()->EndTime - result()->StartTime, test.Seconds);
        EXPECT_EQ(result()->ProbeStart, 20);
        EXPECT_EQ(Wanted.BlastFan, 0);
        EXPECT_EQ(Data.EffectiveTSet.Get(), -18);
    }
}

TEST_F(ShockFreeze, TheSignalLastsUntilSomebodyComesOrFiveMinutesHavePassed) {
    const auto signalAfter = [&](platform::Duration duration, const std::function<void()>& reaction) {
        EXPECT_EQ(Command("SF_Start_Cycle 0"), "ok");
        // One second more than the cycle's 100 s, so the signal is already on when the reaction
        // comes.
        Pass(101s);
        reaction();
        Pass(duration);
        return std::pair(Data.SF.CycleComplete.GetBool(), result() != nullptr);
    };
    EXPECT_THAT(signalAfter(299s, [] {}), Pair(true, true));
    EXPECT_THAT(signalAfter(300s, [] {}), Pair(false, true));
    // Acknowledging removes the result as well; the door or the passing of time ends the signal
    // and leaves the result in place.
    EXPECT_THAT(signalAfter(1s, [&] { Command("SF_Ack_Cycle"); }), Pair(false, false));
    // Nothing closes the door again, so a case added after this one would begin with it open.
    EXPECT_THAT(signalAfter(1s, [&] { Data.DoorClosed.Set(0); }), Pair(false, true));
}

TEST_F(ShockFreeze, CommandsAreCheckedBeforeTheyAct) {
    const auto expect = [&](std::initializer_list<std::pair<std::string_view, std::string_view>> answers) {
        for (const auto& [command, answer] : answers) EXPECT_THAT(Command(command), HasSubstr(answer)) << command;
    };
    // The last row starts the cycle that the following checks need. With two cycles configured the
    // valid indexes are 0 and 1, and a surplus argument is ignored.
    expect({{"SF_Start_Cycle", "requires 1 argument"},
            {"SF_Start_Cycle 0.5", "to be an integer"},
            {"SF_Start_Cycle 2", "between 0 and 1"},
            {"SF_Start_Cycle -1", "between 0 and 1"},
            {"SF_Stop_Cycle", "not in blast cycle"},
            {"SF_Adjust_Cycle_Time 5", "no cycle is running"},
            {"SF_Start_Cycle 0 extra", "ok"}});
    Pass(51s);
    expect({{"defrost.start", "blast cycle is running"},
            {"SF_Adjust_Cycle_Time", "requires 1 argument"},
            {"SF_Adjust_Cycle_Time NaN", "to be a number"},
            {"SF_Adjust_Cycle_Time Inf", "to be a number"},
            {"SF_Adjust_Cycle_Time -99999", "ok"}});
    // However large the cut, ten seconds remain: 50 s counted so far and 10 s to go make a total
    // of 60.
    EXPECT_EQ(Data.SF.CycleTotalTime.Get(), 60);
    EXPECT_EQ(Data.SF.CycleEndTime.Get(), Clock.Unix() + 10);

    // A cycle stopped by hand leaves no result. The defrost that follows then blocks a new blast.
    expect({{"SF_Stop_Cycle", "ok"}, {"defrost.start", "ok"}});
    Pass(2s);
    EXPECT_FALSE(result());
    EXPECT_TRUE(Data.SF.BlastCycleBlocked.GetBool());
    expect({{"SF_Start_Cycle 0", "in defrost or humidify step"}});
}

TEST_F(ShockFreeze, NeverDefrostsByTheClock) {
    // The schedule is in seconds after midnight, so this is 13:00, the hour that is crossed below.
    Settings.DefrostSchedule = {13 * 3600};
    SaveSettings();
    CrossHour(13);
    EXPECT_FALSE(Defrosting());
    EXPECT_EQ(Data.NextDefrostTime.Get(), 0);
}

}  // namespace
}  // namespace morva::sm::storage
