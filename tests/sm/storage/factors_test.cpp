/*
 * Checks how past defrosts are kept and what is learned from them. Cycles enter a ring of at most
 * 20 entries, and from such rings come a target time, a load bias for each evaporator and finally
 * the heating factor. cycle() builds an entry that matches the present in its conditions, so a
 * test changes just what it is about. Time is passed in as a fixed number.
 */
#include "sm/storage/learning/factors.h"

#include "support/testing.h"

namespace morva::sm::storage::learning {
namespace {

using namespace testing;

constexpr std::int64_t now = 1'767'614'400;
constexpr std::int64_t day = 86400;

/// A cycle of this moment, under the conditions that every test here takes for the present ones.
DefrostHistoryEntry cycle(double seconds, double peak, double factor = 1) {
    return {.CompletionTime = seconds,
            .TimeSinceLast = 24,
            .AmbientTemp = -18,
            .InitialEvapTemp = -25,
            .HeatingFactor = factor,
            .PeakEvapTemp = peak,
            .Timestamp = now,
            .Month = 1,
            .ZeroDwellTimeSec = 400};
}

// Adds in the given order, so the last cycle is the newest and, as long as the ring is not full,
// also Entries.back().
DefrostHistory historyOf(const Cycles& cycles) {
    DefrostHistory history;
    for (const auto& entry : cycles) history.Add(entry);
    return history;
}

DefrostHistory thrice(const DefrostHistoryEntry& entry) {
    return historyOf(Cycles(3, entry));
}

DefrostHistoryEntry timedOut(double peak, bool rising) {
    DefrostHistoryEntry entry = cycle(1000, peak);
    entry.IncompleteDefrost = true;
    entry.TempRisingAtEnd = rising;
    return entry;
}

TEST(DefrostHistory, AFullRingOverwritesItsOldestCycle) {
    DefrostHistory history;
    // Cycles 21 and 22 overwrite 1 and 2, which leaves 3 as the oldest. Newest() lists from the
    // newest back, and asking for 30 yields the 20 there are.
    for (int i = 1; i <= 22; ++i) history.Add(cycle(i, 10));

    EXPECT_EQ(history.Entries.size(), 20);
    EXPECT_EQ(history.Newest(1).front().CompletionTime, 22);
    EXPECT_EQ(history.Newest(30).back().CompletionTime, 3);
}

TEST(DefrostHistory, AWritePositionOutsideTheRingIsRepaired) {
    for (const int length : {0, 3, 20}) {
        for (const int index : {-7, 20, 2'000'000'000}) {
            DefrostHistory history{Cycles(length, cycle(1, 10)), index};
            history.Repair();
            history.Add(cycle(2, 10));
            EXPECT_EQ(history.Newest(1).front().CompletionTime, 2) << length << " entries, index " << index;
        }
    }
}

TEST(DefrostHistory, PruningDropsDisturbedCyclesBeforeOldOnes) {
    // One entry too many, so a single one must go: the one with the open door, although another is
    // 300 days old. With Index back at 0, the next Add overwrites the first entry.
    DefrostHistory history{Cycles(21, cycle(500, 10)), 7};
    history.Entries[3].DoorOpened = true;
    history.Entries[4].Timestamp = now - 300 * day;

    history.PruneByQuality(now);

    EXPECT_EQ(history.Entries.size(), 20);
    EXPECT_EQ(history.Index, 0);
    EXPECT_THAT(history.Entries, Each(testing::Field(&DefrostHistoryEntry::DoorOpened, false)));
}

TEST(Factors, TheTargetIsTheRecentMeanOfUndisturbedCycles) {
    EXPECT_DOUBLE_EQ(CalculateTargetCompletionTime({}, now, 45), 1890);

    DefrostHistoryEntry old = cycle(2000, 10);
    old.Timestamp = now - 12 * day;
    DefrostHistoryEntry disturbed = cycle(10, 10);
    disturbed.DoorOpened = true;
    const std::vector histories{historyOf({cycle(1000, 10), disturbed}), historyOf({old})};
    // The disturbed cycle is left out, and 12 days of age reduce a weight to 1/e: (1000 + 2000 /
    // e) / (1 + 1 / e) = 1268.94. Under the 1970 clock below, age is no measure and the plain mean
    // of 1500 remains.
    EXPECT_NEAR(CalculateTargetCompletionTime(histories, now, 45), 1268.94, 0.01);

    // The clock has lost its battery and shows 1970.
    EXPECT_DOUBLE_EQ(CalculateTargetCompletionTime(histories, 60, 45), 1500);
}

TEST(Factors, SlowerEvaporatorsGetMoreHeatWithinLimits) {
    const auto biases = [](std::vector<DefrostHistory> histories) { return CalculateLoadBiasFactors(histories, now); };

    EXPECT_THAT(biases({thrice(cycle(900, 10))}), ElementsAre(1));
    EXPECT_THAT(biases({thrice(cycle(940, 10)), thrice(cycle(1060, 10)), {}}),
                Pointwise(DoubleNear(1e-9), {0.95, 1.05, 1.0}));
    EXPECT_THAT(biases({thrice(cycle(100, 10)), thrice(cycle(2000, 10))}), ElementsAre(0.85, 1.15));
    // A single cycle gives no bias yet, but does not keep the other evaporator from getting its
    // own.
    EXPECT_THAT(biases({historyOf({cycle(100, 10)}), thrice(cycle(2000, 10))}), ElementsAre(1, 1.15));
}

TEST(Factors, EachKindOfHistoryMovesTheFactorAsItShould) {
    DefrostHistoryEntry ancient = cycle(2000, 5);
    ancient.Timestamp = now - 400 * day;
    // The 100 s cycle goes in front, as the oldest. Were it counted, the mean would be 910 s
    // instead of 1000 and the factor would fall below 1.
    Cycles withOutlier(9, cycle(1000, 15));
    withOutlier.insert(withOutlier.begin(), cycle(100, 15));

    // The target is 1000 s throughout; cycles that are all alike learn at the full base rate of 0.12.
    const struct {
        std::string_view Name;
        DefrostHistory History;
        double Bias;
        // Written as start value plus learning rate times error. For mild deviations the error is
        // half the relative deviation in time plus 0.03 for each kelvin that the peak lacks to 15:
        // 1200 s and 12 °C give 0.1 + 0.09 = 0.19, and at the doubled rate 1.0456. Without peaks
        // the time counts in full.
        double Expected;
    } cases[] = {
        {"no history", {}, 1.1, 1.1},
        {"too few cycles", historyOf(Cycles(2, cycle(2000, 5))), 1.1, 1.1},
        {"nothing comparable", thrice(ancient), 0.9, 0.9},
        {"on target", thrice(cycle(1000, 15)), 1, 1},
        {"an outlier does not count", historyOf(withOutlier), 1, 1},
        {"no peaks: by time alone", thrice(cycle(1500, 0)), 1, 1 + 0.12 * 0.5},
        {"fast", thrice(cycle(800, 15)), 1, 1 + 0.12 * (0.9 - 1)},
        {"scattered times learn slower", historyOf({cycle(700, 15), cycle(800, 15), cycle(900, 15)}), 1,
         1 - 0.09 * 0.1},
        {"a little cool", thrice(cycle(1000, 12)), 1, 1 + 0.12 * 0.09},
        {"slow and cool", thrice(cycle(1200, 12)), 1, 1 + 0.24 * 0.19},
        {"slow but warm enough", thrice(cycle(1500, 16, 1.2)), 1, 1.2},
        {"severely underheated", thrice(cycle(1000, 8)), 1, 1 + 0.3 * 0.24},
        {"timed out, still melting", thrice(timedOut(12, true)), 1, 1 + 0.25 * 0.09},
        {"timed out on a plateau", thrice(timedOut(12, false)), 1, 1 + 0.3 * 0.09},
        {"overheating", thrice(cycle(1000, 19)), 1, 1 + 0.24 * (0.65 * 0.9 * 0.76 + 0.35 - 1)},
        {"overheating more", thrice(cycle(1000, 21)), 1, 1 + 0.24 * (0.65 * 0.8 * 0.7 + 0.35 - 1)},
        {"overheating badly", thrice(cycle(1000, 23)), 1, 1 + 0.24 * (0.8 * 0.75 * 0.7 + 0.2 - 1)},
        {"the bias is not learned twice", thrice(cycle(1000, 15, 1.1)), 1.1, 1.1},
        {"never above 2", thrice(cycle(20000, 8, 2)), 1.15, 2},
    };
    for (const auto& test : cases) {
        // The present cycle takes over the factor of the history, since a different one would make
        // the past cycles less comparable and lower their weight.
        const double factor = test.History.Entries.empty() ? 1 : test.History.Entries.back().HeatingFactor;
        EXPECT_NEAR(CalculateSmartFactor(0, test.History, cycle(0, 0, factor), 1000, test.Bias), test.Expected, 1e-9)
            << test.Name;
    }
}

TEST(Factors, CyclesCountByHowLikeThePresentTheyWere) {
    const struct {
        std::string_view Name;
        void (*Change)(DefrostHistoryEntry&);
        double Weight;
    } cases[] = {
        {"door", [](auto& past) { past.DoorOpened = true; }, 0.3},
        {"interval", [](auto& past) { past.TimeSinceLast += 18; }, std::exp(-1)},
        {"dwell", [](auto& past) { past.ZeroDwellTimeSec += 120; }, std::exp(-1)},
        {"room", [](auto& past) { past.AmbientTemp -= 3; }, std::exp(-1)},
        {"coil", [](auto& past) { past.InitialEvapTemp += 5; }, std::exp(-1)},
        {"factor", [](auto& past) { past.HeatingFactor += 0.3; }, std::exp(-1)},
        {"October is three months from January", [](auto& past) { past.Month = 10; }, std::exp(-1)},
        {"age", [](auto& past) { past.Timestamp -= 12 * day; }, std::exp(-1)},
        {"implausibly low peak", [](auto& past) { past.PeakEvapTemp = 4; }, 0.1},
    };
    for (const auto& test : cases) {
        DefrostHistoryEntry past = cycle(1000, 12);
        test.Change(past);
        const DefrostHistory history = historyOf({past, cycle(1000, 14), cycle(1000, 14)});

        // All cycles take the target time, so the mean peak alone moves the factor. For the open
        // door it is (0.3 * 12 + 28) / 2.3 = 13.74, which gives 1.00454, against 1.006 at full
        // weight. The peak is read back from the cycle because the last case changes it.
        const double peak = (test.Weight * past.PeakEvapTemp + 2 * 14) / (test.Weight + 2);
        EXPECT_NEAR(CalculateSmartFactor(0, history, cycle(0, 0), 1000, 1), 1 + 0.12 * 0.03 * (15 - peak), 1e-9)
            << test.Name;
    }
}

}  // namespace
}  // namespace morva::sm::storage::learning
