/*
 * Checks when a defrost starts, is skipped, delayed or forced, first for fixed schedule times and
 * then for hours chosen from the ice estimate. Tests store a past in the database and the
 * persisted values, such as door openings, cooling minutes and the last defrost, then Enter and
 * move the clock over an hour. The outcome shows in EventLog, NextDefrostTime and Defrosting.
 * Enter starts the controller anew but keeps what is persisted, so skip and delay counts must
 * survive it. LimitedDefrost makes a due defrost wait for a cold room, which separates the
 * decision from the start.
 */
#include "sm/storage/rig.h"

namespace morva::sm::storage {
namespace {

constexpr std::int64_t hour = 3600;

TEST(DefrostSchedule, TheNextTimeIsTheFirstAfterNowOnTheLocalClock) {
    const platform::Zone berlin = *platform::Zone::Load("Europe/Berlin");
    const std::string pattern = "%Y-%m-%d %H:%M:%S%Ez";
    const auto next = [&](std::vector<std::int64_t> times, std::string_view now) {
        const auto at = defrost::NextScheduledTime(std::move(times), *berlin.Parse(pattern, now), berlin);
        return at ? berlin.Format(pattern, *at) : "never";
    };
    EXPECT_EQ(next({18 * hour, 6 * hour}, "2026-01-05 17:59:59+01:00"), "2026-01-05 18:00:00+01:00");
    // The next time lies strictly after now: at 18:00:00 sharp the 18:00 entry is already past.
    // The list need not be sorted.
    EXPECT_EQ(next({18 * hour, 6 * hour}, "2026-01-05 18:00:00+01:00"), "2026-01-06 06:00:00+01:00");
    // The clocks go forward that night, so 06:00 comes 17 real hours after noon and not 18. Adding
    // seconds to midnight would miss it by an hour.
    EXPECT_EQ(next({6 * hour}, "2026-03-28 12:00:00+01:00"), "2026-03-29 06:00:00+02:00");
    // 9000 s is 02:30, which this night has twice. The later one, in winter time, is taken.
    EXPECT_EQ(next({9000}, "2026-10-25 00:00:00+02:00"), "2026-10-25 02:30:00+01:00");
    // A value far outside a day yields now itself, not an overflowed time.
    EXPECT_EQ(next({INT64_MIN}, "2026-01-05 12:00:00+01:00"), "2026-01-05 12:00:00+01:00");
    EXPECT_EQ(next({}, "2026-01-05 12:00:00+01:00"), "never");
}

class Scheduled : public StorageTest {
protected:
    Scheduled() {
        // An entry for every full hour from 13:00 to 23:00 makes each CrossHour below a scheduled
        // time.
        for (int at = 13; at < 24; ++at) Settings.DefrostSchedule.push_back(at * hour);
    }

    void useAdaptive() { Settings.Defrost.Type = dtos::DefrostType::ActiveAdaptive; }
    // Stores a hundred one-minute records of 60 s cooling that end at the given hour, which the
    // controller takes for freshly loaded goods.
    void loadGoods(int until) { StoreTimings("cooling", At(until), 100, 0, 60); }
};

TEST_F(Scheduled, ADefrostStartsAtItsTimeUnlessItIsForbiddenOrTheRoomIsWarm) {
    Enter(-18, 80, {.NoDefrost = true});
    CrossHour(13);
    EXPECT_FALSE(Defrosting());

    Enter();
    EXPECT_EQ(Data.NextDefrostTime.Get(), UnixAt(14));
    // The limit itself still allows a defrost: 10.1 skips it, 10 starts it an hour later.
    Data.T.Set(10.1);
    CrossHour(14);
    EXPECT_THAT(EventLog, ElementsAre("defrost.skip: Room temperature too high - Room: 10.1°C (limit: 10°C)"));

    Data.T.Set(10);
    CrossHour(15);
    EXPECT_TRUE(Defrosting());
    EXPECT_FALSE(Wanted.RequestCooling);
    EXPECT_EQ(Data.NextDefrostTime.Get(), UnixAt(16));
}

TEST_F(Scheduled, EvenAnOrderedDefrostWaitsForTheCompressorAndALimitedRoom) {
    Settings.MinTimeCompressor = 5;
    Data.T.Set(15);
    Enter();
    Storage->LimitedDefrost();
    Pass(5s);
    EXPECT_EQ(Command("defrost.start"), "ok");
    Pass(1min);
    // Two conditions must hold together. Here the room is cold enough, but about four minutes have
    // passed of the five that MinTimeCompressor asks for. At -19.9 the time is long over, but the
    // room has not reached -20.
    Data.T.Set(-20);
    Pass(3min);
    EXPECT_FALSE(Defrosting());
    Data.T.Set(-19.9);
    Pass(10min);
    EXPECT_FALSE(Defrosting());

    Data.T.Set(-20);
    Pass(1s);
    EXPECT_TRUE(Defrosting());
    // The wait lasts many ticks but is logged once.
    EXPECT_EQ(Log.Count("Defrost delayed"), 1);
}

TEST_F(Scheduled, AFrozenCoilForcesADefrostAndSaysSoOnce) {
    const auto emergency = [&](double t, double coil, platform::Duration since) {
        EventLog.clear();
        StoreLastDefrost(since);
        Data.T.Set(t - 1);
        // The colder coil decides, though the other stands at -5. The room is one degree below the
        // set point: at -19 a coil 10 degrees colder is an emergency and 9 are not, at 1 it takes
        // 17 and 16 are not enough. At 23 h since the last defrost even -29 does not count.
        SetEvaps(-5, coil);
        Enter(t);
        Storage->LimitedDefrost();
        Pass(1min);
        return Events("defrost.emergency");
    };
    EXPECT_EQ(emergency(-18, -28, 25h), 0);
    EXPECT_EQ(emergency(-18, -29, 23h), 0);
    EXPECT_EQ(emergency(2, -15, 25h), 0);
    EXPECT_EQ(emergency(2, -16, 25h), 1);
    EXPECT_EQ(emergency(-18, -29, 25h), 1);
    // Even an emergency waits for the limited room, so nothing starts before -20.
    EXPECT_FALSE(Defrosting());

    Data.T.Set(-20);
    Pass(1s);
    EXPECT_TRUE(Defrosting());
}

TEST_F(Scheduled, ClearCoilsSkipThreeDefrostsAtMostEvenAcrossARestart) {
    useAdaptive();
    Enter();
    CrossHour(13);
    CrossHour(14);
    // The skip count is persisted: a restart after two skips leaves one more, and the fourth time
    // is forced. The key is removed once the defrost runs.
    Enter();
    CrossHour(15);
    EXPECT_EQ(Events("defrost.skip: low ice buildup predicted"), 3);
    EXPECT_FALSE(Defrosting());

    CrossHour(16);
    EXPECT_EQ(Events("defrost.forced: Forced after 3 consecutive skips"), 1);
    EXPECT_TRUE(Defrosting());
    EXPECT_FALSE(State.Persist.Get<int>("slot.ConsecutiveSkips"));
}

TEST_F(Scheduled, TheLongestIntervalIsAnnouncedAndKept) {
    useAdaptive();
    Settings.DefrostSkipMaxHours = 10;
    // The clock stands at 12:00, so the last defrost is 8.5 h old at 13:00, 1.5 h short of the
    // limit, and 9.5 h at 14:00. The 10.5 h at 15:00 are over it.
    StoreLastDefrost(7h + 30min);
    Enter();
    CrossHour(13);
    CrossHour(14);
    EXPECT_EQ(Events("defrost.warning"), 1);
    EXPECT_EQ(Events("1.5 hours until mandatory defrost"), 1);
    EXPECT_FALSE(Defrosting());
    CrossHour(15);
    EXPECT_TRUE(Defrosting());
}

TEST_F(Scheduled, WithoutItsRecordsNoDefrostIsSkipped) {
    useAdaptive();
    Enter();
    // With the database closed the ice cannot be estimated. The score then reads 100, the worst
    // case, so the defrost takes place.
    State.Database.Close();
    CrossHour(13);
    EXPECT_TRUE(Defrosting());
    EXPECT_EQ(Data.IceBuildupScore.Get(), 100);
}

TEST_F(Scheduled, TheRecentCoolingIsReadAgainAfterTheClockIsSetAndGivenUpAfterAMinute) {
    loadGoods(12);
    Enter();
    defrost::RecentCooling& cooling = Experience->Cooling;
    // Get does not wait for the database: it returns null until the pending read has run, and
    // callers have to ask again.
    EXPECT_FALSE(cooling.Get());
    Reads.RunPending();
    const std::shared_ptr<const defrost::CoolingRecords> read = cooling.Get();
    ASSERT_TRUE(read);
    // Both ends of the span count, so 30 minutes hold 31 one-minute records. Four hours hold the
    // full hundred.
    EXPECT_DOUBLE_EQ(read->In(30min).Hours(), 31.0 / 60);
    EXPECT_DOUBLE_EQ(read->In(4h).Hours(), 100.0 / 60);

    // A jump of the wall clock makes the loaded records useless, as their span ends at the old
    // time. Get is null again until a new read is done.
    Clock.SetWall(Clock.Wall() + 1h);
    EXPECT_FALSE(cooling.Get());
    Clock.Advance(1min);
    const std::shared_ptr<const defrost::CoolingRecords> late = cooling.Get();
    ASSERT_TRUE(late);
    // After a minute without an answer the caller gets a result without Timings, so a stuck read
    // cannot hold up the decision for good.
    EXPECT_FALSE(late->Timings);

    Reads.RunPending();
    // The clock now says 13:00 and the goods ended at 12:00, so the last 30 minutes are empty.
    EXPECT_EQ(cooling.Get()->In(30min).Hours(), 0);
}

TEST_F(Scheduled, FreshGoodsDelayADefrostByThreeHoursAtMostEvenAcrossARestart) {
    Enter();
    for (const int at : {13, 14, 15}) {
        loadGoods(at);
        CrossHour(at);
        EXPECT_EQ(Events(fmt::format("defrost.delay: Delay {}/3h - Heavy cooling detected", at - 12)), 1);
        EXPECT_EQ(Data.NextDefrostTime.Get(), UnixAt(at + 1));
        // The restart must not reset the count: otherwise 14:00 would read Delay 1/3h again.
        Enter();
    }
    EXPECT_EQ(Events("defrost.begin"), 0);

    loadGoods(16);
    CrossHour(16);
    EXPECT_EQ(Events("Proceeding after 3h delay"), 1);
    EXPECT_TRUE(Defrosting());
    EXPECT_FALSE(State.Persist.Get<int>("slot.DefrostDelayCount"));
}

TEST_F(Scheduled, FreshGoodsYieldToThickIceAndToTheLongestIntervalWhichIsSaidOncePerWait) {
    loadGoods(13);
    StoreTimings("door", At(13), 100, 1, 10);
    const auto waitForTheRoom = [&] {
        Enter();
        Storage->LimitedDefrost();
        CrossHour(13);
        Pass(1min);
        // Turning the clock back lets the second round cross 13:00 again. LimitedDefrost kept the
        // first defrost from starting.
        Clock.SetWall(At(12));
    };
    // 70.5 h at 12:00 are 71.5 h at 13:00. One more hour would pass the limit of 72, so the goods
    // get no delay.
    StoreLastDefrost(70h + 30min);
    waitForTheRoom();
    EXPECT_THAT(EventLog, ElementsAre("defrost.proceed: Cannot delay - at skip hour limit (71.5h/72.0h)"));
    EXPECT_EQ(Log.Count("extending window"), 1);

    useAdaptive();
    StoreLastDefrost(10h);
    waitForTheRoom();
    EXPECT_EQ(Events("safety override"), 1);
    EXPECT_EQ(Events("defrost.delay"), 0);
}

class ByTheIce : public StorageTest {
protected:
    ByTheIce() {
        Settings.Defrost = {.Type = dtos::DefrostType::ActiveAdaptive, .AutoSchedule = true};
        Settings.DefrostSkipIceThreshold = 25;
    }

    /// Enters storage mode so that at 13:00 the last defrost is `hours` old, and the ice score about `score`.
    void enterWith(int hours, double score) {
        StoreLastDefrost(std::chrono::hours(hours - 1));
        // Inverts the estimate: score = 0.95 * (0.5 * hours + 1.5 * openings) / 2. For 10 h and a
        // score of 40 this gives 52.8, stored as 53 openings, and the estimate then is 40.1.
        // Rounding is why scores are compared loosely.
        const double openings = (score / 0.95 * 2 - 0.5 * hours) / 1.5;
        StoreTimings("door", At(12), 1, utils::ToInt<std::uint8_t>(std::round(openings)), 0);
        Enter();
    }

    /// The last three Mondays were busy from 10:00 to 18:00, but for the hour from 15:00.
    void storeQuietAfternoon() {
        for (int weeks = 1; weeks <= 3; ++weeks) {
            for (int at = 10; at < 18; ++at) StoreTimings("door", At(at - 168 * weeks), 1, at == 15 ? 1 : 9, 20);
        }
    }
};

TEST_F(ByTheIce, EachHourDecidesBetweenNowLaterAndNotYet) {
    const struct {
        int Hours;
        double Score;
        std::string_view Says;
        double Next;
        bool Starts;
    } cases[] = {
        {4, 90, "minimum gap not reached (4.0h < 5.0h)", -1, false},
        {10, 18, "ice score below threshold", -1, false},
        {10, 22, "Early low-traffic defrost scheduled at 2026-01-05 15:00", UnixAt(15), false},
        {10, 54, "Low-traffic defrost scheduled at 2026-01-05 15:00", UnixAt(15), false},
        {10, 65, "urgent trigger", -1, true},
        {70, 30, "Low-traffic defrost scheduled at 2026-01-05 15:00", UnixAt(15), false},
        {71, 30, "urgent trigger", -1, true},
        {72, 18, "max skip hours reached", -1, true},
    };
    storeQuietAfternoon();
    for (const auto& test : cases) {
        SCOPED_TRACE(fmt::format("{} h, {} %", test.Hours, test.Score));
        const LogCapture log;
        // Each round goes back to 12:00, so the ages given to enterWith are right again at 13:00.
        Clock.SetWall(At(12));
        enterWith(test.Hours, test.Score);
        Clock.SetWall(At(13));
        Pass(2min);
        EXPECT_EQ(log.Count("Auto-schedule"), 1);
        EXPECT_TRUE(log.Has(test.Says));
        EXPECT_EQ(Data.NextDefrostTime.Get(), test.Next);
        EXPECT_EQ(Defrosting() != nullptr, test.Starts);
    }
}

TEST_F(ByTheIce, AChosenHourStandsEvenIfTheDefrostCannotStartAtOnce) {
    enterWith(10, 40);
    // The limited room keeps the chosen 14:00 defrost from starting. Five minutes past the hour
    // the choice must still stand and not be made anew.
    Storage->LimitedDefrost();
    Clock.SetWall(At(13));
    Pass(1min);
    ASSERT_EQ(Data.NextDefrostTime.Get(), UnixAt(14));

    Clock.SetWall(At(14));
    Pass(5min);
    Data.T.Set(-20);
    Pass(1s);
    EXPECT_TRUE(Defrosting());
}

TEST_F(ByTheIce, FreshGoodsPutTheChoiceOffAndAnUnknownLastDefrostDoesNot) {
    StoreTimings("cooling", At(13), 100, 0, 60);
    enterWith(10, 40);
    CrossHour(13);
    EXPECT_THAT(EventLog, ElementsAre(HasSubstr("Defrost deferred: product loading detected")));

    // Zero stands for no known last defrost. That starts a defrost within two seconds, though the
    // goods loaded just before would put it off.
    ASSERT_OK(State.Persist.Set("slot.LastDefrost", 0));
    Enter();
    Pass(2s);
    EXPECT_EQ(Events("No previous defrost timestamp"), 1);
    EXPECT_TRUE(Defrosting());
}

TEST_F(ByTheIce, WarmCoilsCountAsDefrosted) {
    Settings.Defrost.AutoSchedule = false;
    // The colder coil has to reach 2 °C and stay there for an hour: 70 minutes at 1.9 change
    // nothing, 59 at 2 are too short, and two more clear the score.
    SetEvaps(1.9, 5);
    enterWith(10, 40);
    Pass(70min);
    EXPECT_NEAR(Data.Evaporators[1].IceBuildupScore.Get(), 40, 1);
    EXPECT_FALSE(Data.IceSkipSafe.GetBool());

    SetEvaps(2, 5);
    Pass(59min);
    EXPECT_GT(Data.IceBuildupScore.Get(), 39);
    Pass(2min);
    EXPECT_LT(Data.IceBuildupScore.Get(), 1);
    EXPECT_TRUE(Data.IceSkipSafe.GetBool());

    // The stored time says 30 h, but the coils are still warm at Enter, so the last defrost is
    // moved to now.
    StoreLastDefrost(30h);
    Enter();
    EXPECT_EQ(State.Persist.Get<std::int64_t>("slot.LastDefrost"), Clock.Unix());
}

TEST_F(ByTheIce, RecordsReadBeforeTheClockWasSetAreReadAgain) {
    enterWith(10, 40);
    const ice::IcingPeriod icing{Clock.Wall() - 9h, 9};
    ice::Estimator& estimator = Experience->Ice;
    ASSERT_TRUE(estimator.Estimate(Settings, icing));

    Clock.SetWall(Clock.Wall() + 1h);
    EXPECT_FALSE(estimator.Estimate(Settings, icing));
    // Setting the clock back does not revive the old records: the value comes from the read that
    // runs next.
    Clock.SetWall(Clock.Wall() - 1h);
    Reads.RunPending();
    EXPECT_NEAR(estimator.Estimate(Settings, icing).value().Score, 40, 1);
}

TEST_F(ByTheIce, TheCoilThatTheDoorWarmsMostGetsMostOfItsIce) {
    ASSERT_OK(State.Persist.Set("door_impact_history",
                                ice::EvapDoorImpactHistory{.DoorImpact = {1}, .Timestamp = Clock.Unix()}));
    // Around the door opening the two coils warm by 1 and 3 degrees. Against their mean of 2 these
    // are shares of 0.5 and 1.5, which replace the single stored factor and split the 15 points of
    // door ice.
    ASSERT_OK(State.Database.PointLog.StoreMulti(db::MultiLog, At(11) - 1min, {{0., 0, 0, 0, 0, 0, -19, -19}}));
    ASSERT_OK(State.Database.PointLog.StoreMulti(db::MultiLog, At(11), {{0., 0, 0, 0, 0, 0, -18, -16}}));
    StoreTimings("door", At(11), 1, 19, 30);
    StoreLastDefrost(4h);
    Enter();

    EXPECT_NEAR(Data.Evaporators[0].IceBuildupScore.Get(), 0.95 * (1 + 0.5 * 15), 1e-6);
    EXPECT_NEAR(Data.Evaporators[1].IceBuildupScore.Get(), 0.95 * (1 + 1.5 * 15), 1e-6);
    EXPECT_THAT(State.Persist.Get<ice::EvapDoorImpactHistory>("door_impact_history")->DoorImpact,
                ElementsAre(0.5, 1.5));
}

}  // namespace
}  // namespace morva::sm::storage
