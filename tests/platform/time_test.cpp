#include "platform/cached_value.h"
#include "platform/throttle.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using platform::Civil;
using platform::Zone;

TEST(Zones, AReadingThatTheSpringChangeSkipsComesBackEarlier) {
    struct Case {
        const char* Zone;
        Civil Reading;
        const char* Expected;
        bool Skipped;
    };
    const Case cases[] = {
        {"Europe/Copenhagen", {2021, 3, 28, 2, 30}, "2021-03-28 01:30 +01:00", true},
        {"America/New_York", {2021, 3, 14, 2, 30}, "2021-03-14 01:30 -05:00", true},
        {"Europe/Copenhagen", {2021, 10, 31, 2, 30}, "2021-10-31 02:30 +01:00", false},
        {"Europe/Copenhagen", {2045, 6, 31, 4, 0}, "2045-07-01 04:00 +02:00", false},
    };
    for (const Case& c : cases) {
        const Zone zone = utils::Must(Zone::Load(c.Zone));
        const auto [at, skipped] = zone.WallTime(c.Reading);
        EXPECT_EQ(zone.Format("%Y-%m-%d %H:%M %Ez", at), c.Expected);
        EXPECT_EQ(skipped, c.Skipped) << c.Expected;
    }
    EXPECT_EQ((Civil{2026, 12, 26}.AddDays(1).Weekday()), 0);
}

TEST(Zones, ANameCannotLeadOutOfTheDatabase) {
    for (const char* name : {"/usr/share/zoneinfo/UTC", "../zoneinfo/UTC", "file:/etc/localtime", "Europe/Atlantis"}) {
        EXPECT_FALSE(Zone::Load(name)) << name;
    }
}

TEST(Throttle, FiresNearWholeIntervalsOfTheWallClock) {
    ManualClock clock;
    clock.Advance(7s);
    platform::Throttle throttle(clock, 10s);
    std::vector<std::int64_t> seconds;
    for (int i = 0; i < 25; ++i, clock.Advance(1s)) {
        if (throttle.Due(1)) seconds.push_back(clock.Unix() % 60);
    }
    EXPECT_THAT(seconds, ElementsAre(10, 20, 30));
}

TEST(CachedValue, IsComputedAgainOnlyWhenStaleOrInvalidated) {
    ManualClock clock;
    int count = 0;
    platform::CachedValue<int> value(clock, 1s, [&] { return ++count; });
    EXPECT_EQ(value.Get(), 1);
    clock.Advance(999ms);
    EXPECT_EQ(value.Get(), 1);
    clock.Advance(1ms);
    EXPECT_EQ(value.Get(), 2);
    value.Invalidate();
    EXPECT_EQ(value.Get(), 3);
}

}  // namespace
}  // namespace morva::testing
