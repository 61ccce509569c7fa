/*
 * Checks the estimate of ice on the evaporators and the analyses around it. ScoreIceBuildup turns
 * hours, door and cooling activity and past defrosts into points for each evaporator, and
 * PredictionHistory corrects predictions by their recent error. Two analyses take minute records
 * in order of time, one Add for each, and give their result in Finish. The Traffic tests look for
 * the hour with the fewest door openings. Times are offsets from one Monday midnight.
 */
#include "sm/storage/ice/calibration.h"
#include "sm/storage/ice/score.h"
#include "sm/storage/ice/traffic.h"
#include "support/testing.h"

namespace morva::sm::storage::ice {
namespace {

using namespace testing;
using Timings = std::vector<db::TimingRecord>;

/// Monday 2026-01-05, 00:00 UTC
constexpr std::int64_t monday = 1'767'571'200;
constexpr std::int64_t hour = 3600;
constexpr std::int64_t week = 168 * hour;

EvaporatorEvidence after(const learning::DefrostHistoryEntry& cycle) {
    return {.History = {{cycle}, 1}};
}

// The evaporator readings follow six other values, which do not matter to these analyses and stay
// 0.
std::vector<double> minuteRecord(std::vector<double> evapTemps) {
    evapTemps.insert(evapTemps.begin(), 6, 0);
    return evapTemps;
}

TEST(IceScore, FollowsTheEvidence) {
    const Activity door{20, 300};
    const Activity cooling{0, 5 * hour};
    const struct {
        std::string_view Name;
        Evidence Given;
        // One score for each evaporator; the estimate's own Score is the highest of them. Without
        // other evidence an hour counts half a point, so 100 h reach the knee at 50 exactly, while
        // 400 h would make 200 and are bent down to 99.66.
        std::vector<double> Scores;
    } cases[] = {
        {"time, door and cooling, softly capped", {10, door, cooling, {{.Adjustment = 0.95}}}, {63.42}},
        {"the knee itself is not capped", {100, {}, {}, {{}}}, {50}},
        {"far beyond it", {400, {}, {}, {{}}}, {99.66}},
        {"shared by door impact, plus cold",
         {10, door, cooling, {{.DoorImpact = 0.5, .ColdExposure = 2}, {.DoorImpact = 1.5}}},
         {22, 42.5}},
        {"measured ice outweighs the activity", {12, {}, {0, 16 * hour}, {after({.ZeroDwellTimeSec = 900})}}, {25}},
        {"not when the door was open", {12, {}, {}, {after({.DoorOpened = true, .ZeroDwellTimeSec = 900})}}, {6}},
        {"slow defrosts", {12, {}, {}, {after({.CompletionTime = 3000})}}, {9}},
        {"ice left over", {0, {}, {}, {after({.PeakEvapTemp = 3, .IncompleteDefrost = true})}}, {40}},
        {"never above 100", {400, {}, {}, {after({.IncompleteDefrost = true})}}, {100}},
    };
    for (const auto& test : cases) {
        const IceBuildupEstimate estimate = ScoreIceBuildup(test.Given, {});
        EXPECT_THAT(estimate.EvapScores, Pointwise(DoubleNear(0.005), test.Scores)) << test.Name;
        EXPECT_NEAR(estimate.Score, std::ranges::max(test.Scores), 0.005) << test.Name;
    }
}

TEST(IceScore, AllowsASkipOnlyBelowTheThresholdAndWithinTheLongestInterval) {
    // The score is half the hours.
    const auto skipSafe = [](double hours, double threshold, int maxHours) {
        const dtos::StorageProgram program{.DefrostSkipMaxHours = maxHours, .DefrostSkipIceThreshold = threshold};
        return ScoreIceBuildup({.Hours = hours, .Evaporators = {{}}}, program).SkipSafe;
    };
    // The comparison is strict: 19 h score 9.5 and pass a threshold of 10, while 20 h score 10 and
    // do not.
    EXPECT_TRUE(skipSafe(19, 10, 72));
    EXPECT_FALSE(skipSafe(20, 10, 72));
    EXPECT_FALSE(skipSafe(0, 0, 72));
    // A negative threshold stands for 25 points: 49 h score 24.5, 50 h exactly 25.
    EXPECT_TRUE(skipSafe(49, -1, 72));
    EXPECT_FALSE(skipSafe(50, -1, 72));
    EXPECT_FALSE(skipSafe(12, 40, 12));
    // A longest interval of 0 stands for 60 h: it is the time that forbids the skip there, as 60 h
    // score just 30 of the 40 points allowed.
    EXPECT_TRUE(skipSafe(59, 40, 0));
    EXPECT_FALSE(skipSafe(60, 40, 0));
}

TEST(Calibration, CorrectsByTheRecentErrorWithinLimits) {
    PredictionHistory history;
    const auto record = [&](double predicted) { history.Record(0, predicted, 1200, "2026-01-05T12:00:00Z"); };

    record(60);
    EXPECT_EQ(history.Adjustment, 0.95);
    record(70);
    EXPECT_NEAR(history.Adjustment, 0.9225, 1e-4);
    for (int i = 0; i < 30; ++i) record(500);
    EXPECT_EQ(history.Adjustment, 0.7);

    // An index outside the ring and a correction of 0, which would wipe out the predictions, must
    // not survive Repair, and the next Record has to find a valid place.
    history.Index = 99;
    history.Adjustment = 0;
    history.Repair();
    EXPECT_EQ(history.Adjustment, 0.7);
    EXPECT_NO_THROW(record(50));
}

TEST(DoorImpact, IsFoundFromRecordsOnWholeMinutes) {
    // The second record has no new opening but 45 s of open door, so the opening of the first goes
    // on into the next minute.
    const Timings door{{monday + 60, 1, 20}, {monday + 120, 0, 45}, {monday + 600, 1, 10}};
    const auto impact = [&](double first, double second) {
        DoorImpactAnalysis analysis(door, 2);
        analysis.Add(monday, minuteRecord({-25, -25}));
        analysis.Add(monday + 60, minuteRecord({-25 + first, -25 + second}));
        analysis.Add(monday + 120, minuteRecord({-25 + 2 * first, -25 + 2 * second}));
        // Neither warming with the door shut counts, nor a missing reading before an opening.
        analysis.Add(monday + 180, minuteRecord({0, -20}));
        analysis.Add(monday + 540, minuteRecord({-1e9, -1e9}));
        analysis.Add(monday + 600, minuteRecord({10, -19}));
        const auto result = analysis.Finish(monday + 660);
        return result ? result->DoorImpact : std::vector<double>();
    };
    EXPECT_THAT(impact(0.2, 0.6), Pointwise(DoubleNear(1e-6), {0.5, 1.5}));
    // The plain shares of 0.18 and 1.82 lie too far apart: the lower is raised to 0.5, then both
    // are scaled back to a mean of 1, which makes it 0.5 / 2.318 * 2 = 0.431.
    EXPECT_THAT(impact(0.1, 1.0), Pointwise(DoubleNear(1e-3), {0.431, 1.569}));
    EXPECT_THAT(impact(0.3, -0.1), ElementsAre(1, 1));
    EXPECT_THAT(impact(0, 0), IsEmpty());
}

TEST(ColdExposure, CountsOnlyWhileTheCompressorCooled) {
    Timings cooling;
    for (int minute = 0; minute < 240; ++minute) cooling.push_back({monday + 60 * minute, 0, 60});
    ColdExposureAnalysis analysis(cooling, 2);

    // This record lies just before the first cooling minute, and the one at 4 h just after the
    // last. Were their -39 °C counted, the second evaporator could not end at 0.
    analysis.Add(monday - 1, minuteRecord({-39, -39}));
    analysis.Add(monday, minuteRecord({-26, -20}));
    analysis.Add(monday + 60, minuteRecord({-39}));
    analysis.Add(monday + 120, minuteRecord({-1e9, -15}));
    analysis.Add(monday + 4 * hour, minuteRecord({-39, -39}));

    EXPECT_THAT(analysis.Finish(), Pointwise(DoubleNear(1e-9), {1.92, 0.0}));
}

class Traffic : public Test {
protected:
    /// The last Mondays, all equally busy from 10:00 to 18:00 but for the hour from 15:00.
    static Timings mondays(int weeks) {
        Timings door;
        for (int back = weeks; back > 0; --back) {
            for (int h = 10; h < 18; ++h) {
                const std::uint8_t openings = h == 15 ? 1 : 5;
                for (const int minute : {5, 35}) {
                    door.push_back({monday - back * week + h * hour + minute * 60, openings, openings});
                }
            }
        }
        return door;
    }

    static std::optional<QuietHour> select(const Timings& door, std::int64_t start, std::int64_t end,
                                           const platform::Zone& zone = {}) {
        const platform::Timestamp now = platform::FromUnix(monday + start);
        return SelectLeastTrafficTime({door, now, zone}, now, platform::FromUnix(monday + end));
    }

    static std::int64_t hourOf(const std::optional<QuietHour>& quiet) {
        return (platform::ToUnix(quiet.value().At) - monday) / hour;
    }
};

TEST_F(Traffic, TheQuietHourOfThatWeekdayWins) {
    const auto quiet = select(mondays(3), 13 * hour + 30, 16 * hour + 30);
    EXPECT_EQ(hourOf(quiet), 15);
    EXPECT_EQ(quiet->Traffic.Source, "weekday-hour");
    // 2 openings against a mean of 9.3 ± 1.85, with the quiet hours held to the 10th percentile.
    EXPECT_NEAR(quiet->Traffic.Score, -3.94, 0.05);

    // Two weeks give a mean of 9.5 ± 1.32 and a raw score of -5.67, of which two thirds remain. In
    // Berlin the local hours are one later, but records and candidates shift together, so 15:00
    // UTC still wins.
    const auto thinner = select(mondays(2), 13 * hour + 30, 16 * hour + 30, *platform::Zone::Load("Europe/Berlin"));
    EXPECT_EQ(hourOf(thinner), 15);
    EXPECT_EQ(thinner->Traffic.Source, "weekday");
    EXPECT_NEAR(thinner->Traffic.Score, -3.78, 0.05);
}

TEST_F(Traffic, WithTooFewRecordsTheFirstWholeHourWins) {
    const auto quiet = select(mondays(1), 13 * hour + 30, 16 * hour + 30);
    EXPECT_EQ(hourOf(quiet), 14);
    EXPECT_EQ(quiet->Traffic.Source, "neutral");

    EXPECT_FALSE(select(mondays(3), 13 * hour + 30, 14 * hour - 1));
}

TEST_F(Traffic, OneDoorLeftOpenDoesNotDrownThePattern) {
    Timings door = mondays(3);
    // Taken as they are, 255 openings in the hour from 17:00 would inflate mean and deviation and
    // pull the score towards 0, so the outlier has to be held down.
    door.back().Count = door.back().Seconds = 255;
    EXPECT_NEAR(select(door, 15 * hour, 15 * hour).value().Traffic.Score, -3.94, 0.05);
}

}  // namespace
}  // namespace morva::sm::storage::ice
