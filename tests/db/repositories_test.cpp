#include <cmath>

#include "db/db.h"
#include "db/time_key.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using platform::Timestamp;
using utils::Must;

struct Repositories : Test {
    TempDir dir;
    ManualClock clock;
    db::DB database{clock};
    const Timestamp start = clock.Wall();

    Repositories() { Must(database.Open(dir / "morva.db")); }

    Timestamp At(int second) const { return start + std::chrono::seconds(second); }

    std::vector<std::int64_t> Seconds(int from, int to, bool edges) {
        std::vector<std::int64_t> seconds;
        for (const auto& record : Must(database.PointLog.ReadRange("amps", At(from), At(to), edges)))
            seconds.push_back((record.Timestamp - start) / 1s);
        return seconds;
    }

    std::vector<std::vector<double>> MultiRecords(std::string_view series) {
        std::vector<std::vector<double>> records;
        Must(database.PointLog.ReadMultiRange(series, {}, At(100), false,
                                              [&](Timestamp, std::span<const double> values) {
                                                  records.emplace_back(values.begin(), values.end());
                                                  return Result<>();
                                              }));
        return records;
    }
};

auto withDetails(std::vector<std::string> details) {
    const auto detailsOf = [](const std::vector<db::EventRecord>& events) {
        std::vector<std::string> all;
        for (const auto& event : events) all.push_back(event.Details);
        return all;
    };
    return ResultOf(detailsOf, details);
}

TEST_F(Repositories, EventsArePagedNewestFirstAndRangedOldestFirst) {
    auto& events = database.Events;
    ASSERT_OK(events.Add("door", "a"));
    ASSERT_OK(events.Add("door", "b"));
    clock.Advance(5s);
    ASSERT_OK(events.Add("mode", ""));

    EXPECT_THAT(Must(events.Read(0, 10)), withDetails({"", "b", "a"}));
    EXPECT_THAT(Must(events.Read(1, 1)), withDetails({"b"}));
    EXPECT_THAT(Must(events.Read(5, 1)), IsEmpty());
    EXPECT_EQ(Verdict(events.Read(0, 0)), "invalid args to ReadEvents");
    EXPECT_THAT(Must(events.ReadRange({}, At(0))), withDetails({"a", "b"}));
    EXPECT_THAT(Must(events.ReadRange(At(1), At(5))), withDetails({""}));

    ASSERT_OK(events.Expire(100'000h));
    ASSERT_OK(events.Expire(5s));
    EXPECT_THAT(Must(events.Read(0, 10)), SizeIs(3));
    ASSERT_OK(events.Expire(4s));
    EXPECT_THAT(Must(events.Read(0, 10)), withDetails({""}));
}

TEST_F(Repositories, ARestartInTheSameSecondReplacesNoRecord) {
    ASSERT_OK(database.Events.Add("door", "before"));
    ASSERT_OK(database.Alarms.Add("before"));
    database.Close();

    db::DB restarted{clock};
    ASSERT_OK(restarted.Open(dir / "morva.db"));
    ASSERT_OK(restarted.Events.Add("door", "after"));
    ASSERT_OK(restarted.Alarms.Add("after"));
    EXPECT_THAT(Must(restarted.Events.Read(0, 10)), withDetails({"after", "before"}));
    EXPECT_THAT(Must(restarted.Alarms.Read(0, 10)), SizeIs(2));
}

TEST_F(Repositories, EachSeriesOfTimingsIsItsOwnAndAllExpire) {
    auto& timings = database.Timings;
    for (const std::uint8_t count : {1, 255}) {
        clock.Advance(60s);
        for (const auto* name : {"door", "cooling"}) ASSERT_OK(timings.Add(name, {.Count = count, .Seconds = 60}));
    }
    EXPECT_EQ(Must(timings.Read("door", 0, 5)).at(0).Count, 1);
    EXPECT_THAT(Must(timings.ReadRange("door'; DROP TABLE timings; --", {}, At(120))), IsEmpty());

    ASSERT_OK(timings.ExpireAll(30s));
    for (const auto* name : {"door", "cooling"}) {
        EXPECT_TRUE(codec::Equal(Must(timings.ReadRange(name, {}, At(120))), {{platform::ToUnix(At(120)), 255, 60}}));
    }
}

TEST_F(Repositories, ASteadyValueCostsTwoRecords) {
    int second = 0;
    for (const double amps : {5, 5, 5, 5, 6, 5, 5})
        ASSERT_OK(database.PointLog.StoreCompact("amps", At(++second), amps));
    EXPECT_THAT(Seconds(0, 10, false), ElementsAre(1, 4, 5, 6, 7));
    EXPECT_EQ(Must(database.PointLog.GetNewest("amps")).Timestamp, At(7));
    EXPECT_EQ(Verdict(database.PointLog.GetNewest("other")), "record not found");
    EXPECT_EQ(Verdict(database.PointLog.StoreCompact("amps", platform::FromUnix(db::KeyEpoch - 1), 5)), "Invalid ts");
}

TEST_F(Repositories, EdgesAddTheNeighboursOfARange) {
    for (const int second : {10, 20, 30, 40}) ASSERT_OK(database.PointLog.Store("amps", At(second), 1));
    EXPECT_THAT(Seconds(15, 30, false), ElementsAre(20, 30));
    EXPECT_THAT(Seconds(15, 30, true), ElementsAre(10, 20, 30, 40));
    EXPECT_THAT(Seconds(20, 25, true), ElementsAre(20, 30));
    EXPECT_THAT(Seconds(22, 25, true), ElementsAre(20, 30));
    EXPECT_THAT(Seconds(5, 15, true), ElementsAre(10, 20));
    EXPECT_THAT(Seconds(1, 5, true), IsEmpty());
    EXPECT_THAT(Seconds(45, 50, true), IsEmpty());
}

TEST_F(Repositories, MinuteRecordsComeBackWithTwoDecimalsUntilTheyExpire) {
    ASSERT_OK(database.PointLog.StoreMulti(db::MultiLog, At(0), std::vector{21.456, -1e9, -0.125}));
    ASSERT_OK(database.PointLog.Store("amps", At(0), 1));
    EXPECT_THAT(MultiRecords(db::MultiLog), ElementsAre(ElementsAre(21.46, -1e9, -0.13)));

    clock.Advance(2s);
    ASSERT_OK(database.PointLog.ExpireAll(1s));
    EXPECT_THAT(MultiRecords(db::MultiLog), IsEmpty());
    EXPECT_THAT(Seconds(0, 10, false), IsEmpty());
}

TEST_F(Repositories, TheOlderSeriesAreMergedIntoTheMinuteLog) {
    auto& log = database.PointLog;
    ASSERT_OK(log.StoreMulti("evaps", At(1), std::vector{0.0, 0.0, -7.0, -8.0}));
    EXPECT_EQ(log.MigrateMultiLogToUnified(), 0);
    EXPECT_THAT(MultiRecords("evaps"), SizeIs(1));

    const std::vector<double> base{1, 2, 3, 4, 5, 6, 99};
    for (const int second : {1, 2, 3}) ASSERT_OK(log.StoreMulti("default_6", At(second), base));
    ASSERT_OK(log.StoreMulti("default_6", At(4), std::vector{1.0}));
    ASSERT_OK(log.StoreMulti(db::MultiLog, At(3), std::vector{42.0}));
    EXPECT_EQ(log.MigrateMultiLogToUnified(), 2);
    EXPECT_THAT(MultiRecords(db::MultiLog),
                ElementsAre(ElementsAre(1, 2, 3, 4, 5, 6, -7, -8), ElementsAre(1, 2, 3, 4, 5, 6), ElementsAre(42)));
    EXPECT_THAT(MultiRecords("default_6"), IsEmpty());
    EXPECT_THAT(MultiRecords("evaps"), IsEmpty());
}

TEST_F(Repositories, ABulkSaveThatFailsChangesNothing) {
    auto& values = database.PersistValues;
    EXPECT_EQ(Verdict(values.Clear()), "bucket not found");
    ASSERT_OK(values.Set("kept", 1));
    EXPECT_FALSE(values.Save({{"a", 1}, {"b", NAN}}));
    EXPECT_EQ(codec::Value(Must(values.Load())), codec::Value(codec::Value::Object{{"kept", 1}}));
    ASSERT_OK(values.Clear());
    EXPECT_EQ(values.Has("kept"), false);
}

TEST_F(Repositories, AClosedDatabaseRefusesEveryRecord) {
    ASSERT_OK(database.Events.Add("door", ""));
    database.Close();
    database.Close();
    const std::vector<std::string> verdicts{
        Verdict(database.Events.Add("door", "")),
        Verdict(database.Events.Read(0, 1)),
        Verdict(database.Alarms.Add("x")),
        Verdict(database.Timings.Add("door", {})),
        Verdict(database.PointLog.Store("amps", At(1), 1)),
        Verdict(database.PointLog.GetNewest("amps")),
        Verdict(database.PersistValues.Set("kept", 1)),
        Verdict(database.PersistValues.Load()),
    };
    for (const std::string& verdict : verdicts) EXPECT_THAT(verdict, HasSubstr("database closed"));
}

TEST_F(Repositories, KeysAndValuesHaveTheirStoredForm) {
    using namespace std::string_literals;
    clock.SetWall(platform::FromUnix(db::KeyEpoch + 0x01020304));
    ASSERT_OK(database.Events.Add("door", ""));
    ASSERT_OK(database.Alarms.Add("first"));
    ASSERT_OK(database.Alarms.Add("second"));
    ASSERT_OK(database.Timings.Add("door", {.Count = 2, .Seconds = 9}));
    ASSERT_OK(database.PointLog.Store("amps", clock.Wall(), 1));
    ASSERT_OK(database.PointLog.StoreMulti("multilog", clock.Wall(), std::vector{1.0, -2.0}));
    EXPECT_EQ(Must(database.Alarms.Read(0, 1)).at(0).Alarm, "second");
    database.Close();

    db::Store store;
    ASSERT_OK(store.Open(dir / "morva.db"));
    ASSERT_OK(store.Read([](db::Transaction& stored) {
        EXPECT_EQ(Must(stored.Get({db::Table::Events}, "\1\2\3\4\0"s)), R"({"t":"door"})");
        EXPECT_EQ(Must(stored.Get({db::Table::Alarms}, "\1\2\3\4\1")), "second");
        EXPECT_EQ(Must(stored.Get({db::Table::Timings, "door"}, "\1\2\3\4")), "\x02\x09");
        EXPECT_EQ(Must(stored.Get({db::Table::PointLog, "amps"}, "\1\2\3\4")), "\x3f\xf0\0\0\0\0\0\0"s);
        EXPECT_EQ(Must(stored.Get({db::Table::MultiPointLogs, "multilog"}, "\1\2\3\4")), "\x3f\x80\0\0\xc0\0\0\0"s);
        return Result<>();
    }));
}

}  // namespace
}  // namespace morva::testing
