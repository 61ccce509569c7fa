/*
 * Follows defrosts from the start command to their end: natural ones by time or sensor, and the
 * heated one with its six phases. A test sets coil and room temperatures, lets ticks pass and
 * checks phase, heaters, events, alarms and what is persisted. The fixture's begin enters storage
 * mode with given settings and orders the defrost; the Heated helpers build on it with awaitPhase,
 * melt and finish, which have to be called in the order of the phases. Completed defrosts store
 * LastDefrost and feed the learning, aborted ones must leave neither a timestamp nor a running
 * heater.
 */
#include "sm/storage/rig.h"

namespace morva::sm::storage {
namespace {

using Code = alarm::Code;
using dtos::DefrostType;

class Defrost : public StorageTest {
protected:
    void begin(const dtos::Defrost& settings, std::string_view command = "defrost.start") {
        Settings.Defrost = settings;
        Enter();
        // Events of an earlier round in the same test are dropped, so the counts belong to this
        // defrost.
        EventLog.clear();
        ASSERT_EQ(Command(command), "ok");
        // The command merely places the order; the tick in this second carries it out. Later times
        // are counted from here.
        Pass(1s);
    }

    std::optional<std::int64_t> lastDefrost() { return State.Persist.Get<std::int64_t>("slot.LastDefrost"); }
};

TEST_F(Defrost, ANaturalDefrostByTimeRunsTheFanWithoutCooling) {
    Data.T.Set(-10);
    begin({.Type = DefrostType::NaturalTime, .Time = 10});
    Pass(300s);
    // 300 of 600 seconds are over, hence 0.5. A room at -10 would ask for cooling, which the
    // defrost holds back until its end.
    EXPECT_THAT(*Defrosting(), FieldsAre(DefrostType::NaturalTime, Clock.Unix() - 300, std::nullopt, 0.5, "continue"));
    EXPECT_FALSE(Wanted.RequestCooling);
    EXPECT_EQ(Wanted.FanRegulated, 100);
    EXPECT_TRUE(Data.DefrostActive.GetBool());
    EXPECT_EQ(Command("defrost.start"), "defrost is already running");

    Pass(300s);
    EXPECT_THAT(EventLog, ElementsAre("defrost.begin: Natural/Time", "defrost.end: Natural/Time: Completed"));
    EXPECT_EQ(lastDefrost(), Clock.Unix());
    EXPECT_FALSE(Data.DefrostActive.GetBool());
    EXPECT_TRUE(Wanted.RequestCooling);
}

TEST_F(Defrost, ANaturalDefrostBySensorWaitsForTheColdestCoilAndThenDrips) {
    const dtos::Defrost bySensor{.Type = DefrostType::NaturalSensor, .Time = 90, .StopAt = 2};
    // Neither coil reaches 2 °C within the hour, so both defrosts time out and store no
    // LastDefrost. The alarm comes with the coil at -22 and not with the one at -19.5.
    for (const double coil : {-19.5, -22.0}) {
        SetEvaps(5, coil);
        begin(bySensor);
        Pass(1h);
        EXPECT_EQ(Events("Natural/Sensor: Timeout"), 1);
        EXPECT_EQ(Raised(Code::DefrostDurationTooLong), coil == -22);
        EXPECT_FALSE(lastDefrost());
    }

    begin(bySensor);
    SetEvaps(5, -10);
    Pass(1s);
    // Progress follows the coldest coil from where it started: from -22 to -10 are 12 of the 24
    // degrees up to 2. The other coil, already at 5, does not end the defrost.
    EXPECT_EQ(Defrosting()->Progress, 0.5);
    SetEvaps(5, 2);
    Pass(90s);
    EXPECT_EQ(Phase(), 1);
    EXPECT_FALSE(Raised(Code::DefrostDurationTooLong));
    // The first of the 90 ticks finds the stop temperature and stores the time, 89 s ago by now.
    // What remains is the drip time, so the end comes a second later.
    EXPECT_EQ(lastDefrost(), Clock.Unix() - 89);
    Pass(1s);
    EXPECT_EQ(Events("Natural/Sensor: Completed"), 1);
}

TEST_F(Defrost, StandbyFollowsOnlyTheCompletedDefrostThatItWasOrderedWith) {
    const dtos::Defrost oneMinute{.Type = DefrostType::NaturalTime, .Time = 1};
    begin(oneMinute, "defrost.start standby");
    EXPECT_EQ(Command("defrost.stop"), "ok");
    Pass(2min);
    EXPECT_EQ(Events("Aborted"), 1);

    // This order is lost to a room that overheats before it is carried out.
    Settings.DefrostSchedule = {13 * 3600};
    SaveSettings();
    EXPECT_EQ(Command("defrost.start standby"), "ok");
    Data.T.Set(50);
    // The system device takes in the overheating before the order is carried out. The scheduled
    // defrost at 13:00 then completes without inheriting the standby of the lost order.
    Devices.System.Visit(1, Wanted);
    Pass(1s);
    EXPECT_THAT(Command("defrost.start"), HasSubstr("overheating"));
    Data.T.Set(-19);
    CrossHour(13);
    Pass(1min);
    EXPECT_EQ(Events("Completed"), 1);
    EXPECT_FALSE(Switched);

    begin(oneMinute, "defrost.start standby");
    Pass(1min);
    EXPECT_EQ(Switched.value().Mode, Mode::Off);
}

TEST_F(Defrost, CommandsThatDoNotFitTheProgramAreRefused) {
    Settings.Defrost.Type = DefrostType::None;
    Enter();
    EXPECT_EQ(Command("defrost.start"), "defrost is not enabled for the current program");
    EXPECT_THAT(Command("defrost.reset_calc"), HasSubstr("only valid for ActiveAdaptive"));
    // Commands are matched exactly, so a trailing blank makes an unknown one.
    EXPECT_EQ(Command("defrost.start "), "unknown command: defrost.start ");

    // A type outside the enumeration is accepted as an order but starts nothing, leaving a log
    // entry instead.
    begin({.Type = static_cast<DefrostType>(9)});
    EXPECT_TRUE(Log.Has("Unknown defrost type: DefrostType(9)"));
    EXPECT_FALSE(Defrosting());
}

class Heated : public Defrost {
protected:
    void beginHeated(std::string_view command = "defrost.start") {
        SetEvaps(-22, -22);
        begin({.Type = DefrostType::ActiveAdaptive}, command);
    }

    void awaitPhase(int phase) {
        ASSERT_TRUE(PassUntil([&] { return Phase() == phase; }, 90min)) << "phase " << phase;
    }

    /// From the start to the end of the drip time: the coils melt for 10 and 20 minutes, and peak as given.
    void melt(double firstPeak, double secondPeak) {
        awaitPhase(3);
        SetEvaps(0, 0);
        // The first coil peaks after ten minutes and the second after twenty, which makes the
        // second the slower one to learn from.
        Pass(10min - 2s);
        SetEvaps(firstPeak, 0);
        Pass(10min);
        SetEvaps(firstPeak, secondPeak);
        awaitPhase(4);
        PassUntil([&] { return Phase() != 4; }, 10min);
    }

    void finish() {
        SetEvaps(-22, -22);
        awaitPhase(0);
    }

    /// The seconds of the next minute for which the two evaporator heaters, the drain and the drip tray are on.
    std::array<int, 4> heatInAMinute() {
        std::array<int, 4> seconds{};
        for (int second = 0; second < 60; ++second) {
            Pass(1s);
            // Sampling after each tick turns the pulsing of the heaters into seconds per minute,
            // such as 45 for a duty of three quarters.
            for (std::size_t i = 0; i < seconds.size(); ++i) seconds[i] += heaters()[i] ? 1 : 0;
        }
        return seconds;
    }

    std::array<bool, 4> heaters() const {
        return {Data.Evaporators[0].Heating.GetBool(), Data.Evaporators[1].Heating.GetBool(),
                Data.DrainHeatSignal.GetBool(), Data.DripTrayHeatSignal.GetBool()};
    }

    learning::DefrostHistoryEntry recorded(int evaporator) {
        return Experience->Learned.LoadHistory(evaporator).Newest(1).at(0);
    }

    /// Heaters come on one tick after another.
    static Matcher<int> about(int seconds) { return AllOf(Le(seconds), Ge(seconds - 3)); }
};

TEST_F(Heated, GoesThroughItsSixPhasesAndRecordsEachCoil) {
    DefrostSettings->PreHeating.FanSpeed = 60;
    beginHeated();
    EXPECT_THAT(heatInAMinute(), Each(0));
    EXPECT_EQ(Wanted.FanRegulated, 60);

    SetEvaps(-21, -21);
    Pass(1s);
    ASSERT_EQ(Phase(), 2);
    Pass(1min);
    EXPECT_THAT(heatInAMinute(), ElementsAre(60, 60, about(45), about(45)));
    EXPECT_FALSE(Wanted.FanFixed);
    // At 2 the first coil's heater goes off and stays off at 1.1, so a small drop does not switch
    // it on again. The second coil keeps heating by itself.
    SetEvaps(2, -10);
    EXPECT_THAT(heatInAMinute(), ElementsAre(0, 60, _, _));
    SetEvaps(1.1, -10);
    EXPECT_THAT(heatInAMinute(), ElementsAre(0, 60, _, _));

    SetEvaps(-1, -10);
    awaitPhase(3);
    EXPECT_THAT(heatInAMinute(), Each(about(30)));
    // In this phase, too, a coil that is warm enough stops alone while the other goes on with half
    // its time.
    SetEvaps(9, -10);
    EXPECT_THAT(heatInAMinute(), ElementsAre(0, about(30), _, _));

    SetEvaps(9, 2);
    awaitPhase(4);
    // LastDefrost is stored when the drip time begins, not at the end of the cooling down that
    // follows.
    EXPECT_EQ(lastDefrost(), Clock.Unix());
    SetEvaps(12, 8);
    EXPECT_THAT(heatInAMinute(), ElementsAre(0, 0, about(15), about(15)));
    EXPECT_FALSE(Wanted.RequestCooling);

    Data.T.Set(-14);
    awaitPhase(5);
    EXPECT_TRUE(Wanted.RequestCooling);
    EXPECT_FALSE(Wanted.FanFixed);
    SetEvaps(-13, -13);
    awaitPhase(6);
    EXPECT_EQ(Wanted.FanRegulated, 100);

    Data.T.Set(-18);
    awaitPhase(0);
    EXPECT_TRUE(Wanted.RequestCooling);
    EXPECT_THAT(EventLog, ElementsAre("active_defrost.begin", "active_defrost.phase1", "active_defrost.phase2",
                                      "active_defrost.phase3", "active_defrost.phase4", "active_defrost.phase5",
                                      "active_defrost.phase6", "active_defrost.end"));
    EXPECT_FALSE(Raised(Code::DefrostDurationTooLong) || Raised(Code::DefrostFault));
    // The first coil turned warm after one minute of phase 3 and the second after two, which gives
    // 62 and 122 s. The peaks of 12 and 8 are from the drip time, after heating had ended.
    EXPECT_THAT(recorded(0), FieldsAre(62, false, 24, -19, -22, 1, 12, _, 1, true, 61, false, false));
    EXPECT_THAT(recorded(1), FieldsAre(122, false, 24, -19, -22, 1, 8, _, 1, false, 1, false, false));
}

TEST_F(Heated, EveryPhaseEndsByItsTimeWhenTheSensorsAreDead) {
    // The lists have fewer entries than there are coils. The defrost has to cope with the missing
    // ones and must not fill up the settings, as the check for IsEmpty shows.
    DefrostSettings->HeatHigh.EvapHeat.resize(1);
    DefrostSettings->HeatLow.EvapStopTemp.clear();
    DefrostSettings->PreCooling.EvapTemp = {-30};
    Data.T.Set(-10);
    beginHeated();
    awaitPhase(3);
    Data.DoorClosed.Set(0);
    Pass(1s);
    Data.DoorClosed.Set(1);
    awaitPhase(6);
    const platform::Time finalizing = Clock.Now();
    awaitPhase(0);

    EXPECT_TRUE(Raised(Code::DefrostDurationTooLong));
    EXPECT_TRUE(Raised(Code::DefrostFault));
    EXPECT_EQ(Clock.Now() - finalizing, 10min - 1s) << "the tick that begins it counts";
    // The heating ran into its limit of 45 minutes, and a coil stuck at -22 has no peak above 0.
    // Such a run says nothing about the ice, so no prediction is stored; the ice is carried over
    // into the next estimate instead.
    EXPECT_THAT(recorded(1), FieldsAre(45 * 60, true, _, _, _, _, 0, _, _, false, 0, true, false));
    EXPECT_FALSE(State.Persist.Get<ice::PredictionHistory>("prediction_history_0"));
    EXPECT_THAT(DefrostSettings->HeatLow.EvapStopTemp, IsEmpty());

    Pass(2min);
    EXPECT_GE(Data.IceBuildupScore.Get(), 50);
    EXPECT_EQ(Log.Count("Carry-over ice"), 2);
}

TEST_F(Heated, WhateverEndsItEarlyLeavesNoHeaterOn) {
    const std::pair<std::string_view, std::function<void()>> endings[] = {
        {"command", [&] { Command("defrost.stop"); }},
        {"another mode", [&] { Enter(); }},
        {"overheating", [&] { Data.T.Set(50); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        beginHeated();
        awaitPhase(2);
        Pass(10s);
        ASSERT_THAT(heaters(), Each(true));
        end();
        Pass(2s);
        EXPECT_THAT(heaters(), Each(false));
        EXPECT_FALSE(Defrosting());
        EXPECT_TRUE(Wanted.FanFixed);
        EXPECT_EQ(Events("active_defrost.cancel"), 1);
        EXPECT_FALSE(lastDefrost());
    }
}

TEST_F(Heated, StandbySparesTheCoolingAfterwards) {
    beginHeated("defrost.start standby");
    melt(10, 10);
    EXPECT_TRUE(Switched);
    // Standby takes over after the drip time: cooling down for a mode that is about to end would
    // be wasted, yet the defrost counts as completed.
    EXPECT_EQ(Events("phase5"), 0);
    EXPECT_EQ(Events("active_defrost.end"), 1);
}

TEST_F(Heated, ALowPeakBringsOneMoreDefrostThreeHoursLater) {
    // With a threshold of 0 the second defrost is not skipped for lack of ice.
    Settings.DefrostSkipIceThreshold = 0;
    beginHeated();
    melt(10, 5.9);
    // The three hours run from the end of the drip time, so the due time is taken before finish
    // lets more time pass.
    const std::int64_t due = Clock.Unix() + 3 * 3600;
    finish();
    EXPECT_EQ(Events("defrost.remedial_scheduled: Evap2 peak 5.9°C < 6°C threshold"), 1);
    EXPECT_EQ(Data.NextDefrostTime.Get(), due);

    Clock.SetWall(platform::FromUnix(due));
    // The remedial defrost starts by itself, hence no beginHeated. It peaks at 5, below the 6 °C
    // again, but does not order another one.
    melt(5, 5);
    finish();
    EXPECT_EQ(Events("active_defrost.end"), 2);
    EXPECT_EQ(Data.NextDefrostTime.Get(), 0);
}

TEST_F(Heated, ARemedialDefrostThatIsSkippedIsGone) {
    beginHeated();
    melt(4, 4);
    finish();
    // With the default threshold the freshly melted coils hold too little ice, so the remedial
    // defrost is skipped when due and not put off to a later hour.
    Clock.SetWall(Clock.Wall() + 3h);
    Pass(2min);
    EXPECT_EQ(Events("defrost.skip"), 1);
    EXPECT_EQ(Events("active_defrost.begin"), 1);
    EXPECT_EQ(Data.NextDefrostTime.Get(), 0);
}

TEST_F(Heated, ThePredictionIsOfTheIceThatWasThereBeforeTheDefrost) {
    StoreLastDefrost(10h);
    // Forty openings at 1.5 points, shared by two coils, are the 30 points of the door. A quarter
    // of the way from 26.7 to 30 is 27.5.
    StoreTimings("door", At(11), 1, 40, 0);
    beginHeated();
    melt(10, 10);

    // 10 minutes at 0 °C are 26.7 points, moved by a quarter towards the 30 points of the door.
    const auto history = State.Persist.Get<ice::PredictionHistory>("prediction_history_0");
    EXPECT_NEAR(history.value().Entries[0].PredictedScore, 0.95 * 27.5, 0.1);
}

TEST_F(Heated, TheSlowerCoilLearnsToHeatMoreUntilAllIsForgotten) {
    // Three rounds with the same lag move the factors apart: below 1 for the coil that melts
    // first, above 1 for the other.
    for (int defrost = 0; defrost < 3; ++defrost) {
        beginHeated();
        melt(15, 12);
        finish();
    }
    beginHeated();
    const std::vector<double> factors = Experience->Learned.CurrentFactors();
    EXPECT_THAT(factors, ElementsAre(Lt(1), Gt(1)));
    awaitPhase(3);
    // A factor scales the 30 s of heat per minute and is rounded up: 1.05 gives 31.5 and so 32 s.
    const auto seconds = [](double factor) { return utils::ToInt(std::ceil(30 * factor)); };
    EXPECT_THAT(heatInAMinute(), ElementsAre(about(seconds(factors[0])), about(seconds(factors[1])), _, _));

    // Enter ends the running defrost first, so it cannot record anything after the reset.
    Enter();
    EXPECT_EQ(Command("defrost.reset_calc"), "ok");
    EXPECT_THAT(Experience->Learned.CurrentFactors(), ElementsAre(1, 1));
    const auto stored = utils::Must(State.Database.PersistValues.Load());
    for (const codec::Member& member : stored) {
        // What the fan has learned stays.
        EXPECT_THAT(member.Key,
                    AnyOf(HasSubstr("Fan"), HasSubstr(".Idle"), "slot.LastAdjustmentEMA", "slot.TempSetpoint"));
    }
}

}  // namespace
}  // namespace morva::sm::storage
