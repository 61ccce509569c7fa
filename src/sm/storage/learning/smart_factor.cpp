/*
 * Moves an evaporator's heating factor a small step from its last value toward the one that its
 * past peaks and times call for. CalculateSmartFactor drops outlying cycles, averages the rest by
 * their likeness to the coming defrost, and combines peak and time into a goal; the learning rate
 * sets how much of the way is taken. Goal and step are reckoned without the load bias, which is
 * divided out of earlier factors and multiplied back in at the end. Where the history is too thin
 * to judge, the bias alone is the result.
 */
#include <algorithm>
#include <cmath>

#include "sm/storage/learning/factors.h"
#include "sm/storage/mean.h"
#include "utils/log.h"

namespace morva::sm::storage::learning {
namespace {

constexpr double minFactor = 0.5;
constexpr double maxFactor = 2;

// Peak temperatures of an evaporator, in °C.
constexpr double underheatedPeak = 10;
constexpr double targetPeak = 15;
constexpr double warmPeak = 18;
constexpr double hotPeak = 20;
constexpr double veryHotPeak = 22;

constexpr double negligibleWeight = 1e-9;

/// The time ran out while ice was still melting; the low peak of such a cycle is no sensor's whim.
bool timedOutOnIce(const DefrostHistoryEntry& cycle) {
    return cycle.IncompleteDefrost && cycle.ZeroDwellTimeSec >= 300;
}

struct TimeStatistics {
    int Count = 0;
    double Average = 0;
    double StdDev = 0;
};

// Cycles with an open door or without a time are left out of both passes. The deviation is that of
// the whole set, not an estimate from a sample.
TimeStatistics calculateMeanAndStdDev(const Cycles& cycles) {
    Mean times;
    for (const auto& cycle : cycles) {
        if (cycle.HasCleanTime()) times.Add(cycle.CompletionTime);
    }
    Mean squares;
    for (const auto& cycle : cycles) {
        if (cycle.HasCleanTime()) squares.Add(std::pow(cycle.CompletionTime - times.Value(), 2));
    }
    return {times.Count(), times.Value(), std::sqrt(squares.Value())};
}

Cycles filterOutliers(Cycles cycles, double deviations) {
    const TimeStatistics times = calculateMeanAndStdDev(cycles);
    if (times.Count < 3) return cycles;
    // Cycles with an open door stay, since their times were not part of the average. At 2.5
    // deviations, fewer than eight clean times cannot contain an outlier.
    std::erase_if(cycles, [&](const DefrostHistoryEntry& cycle) {
        return !cycle.DoorOpened && cycle.CompletionTime != 0 &&
               std::abs(cycle.CompletionTime - times.Average) > deviations * times.StdDev;
    });
    return cycles;
}

/// The more the times scatter, the less one step is trusted.
double baseLearningRate(const Cycles& cycles) {
    const TimeStatistics times = calculateMeanAndStdDev(cycles);
    const double variance = times.Count >= 2 ? times.StdDev * times.StdDev : 0;
    // Ranges from 0.12 for equal times down to 0.09. A deviation of 5 s gives 0.12 * 0.875 =
    // 0.105; from about 7 s on the rate falls no further.
    return 0.12 * (0.5 + 0.5 * (1 - std::min(0.5, variance / 100)));
}

/// The last five cycles, outliers included.
struct Recent {
    explicit Recent(const DefrostHistory& history) {
        for (const auto& cycle : history.Newest(5)) {
            if (cycle.CompletionTime > 0) Times.Add(cycle.CompletionTime);
            if (cycle.PeakEvapTemp <= 0) continue;
            // The cycles come newest first, so the first valid peak is the newest.
            if (Peaks.Count() == 0) NewestPeak = cycle.PeakEvapTemp;
            Peaks.Add(cycle.PeakEvapTemp);
        }
        for (const auto& cycle : history.Newest(3)) {
            if (!timedOutOnIce(cycle)) continue;
            TimedOut = true;
            StillMelting = StillMelting || cycle.TempRisingAtEnd;
        }
    }

    bool Overheating() const { return Peaks.Count() >= 3 && Peaks.Value() > warmPeak; }

    Mean Times;
    Mean Peaks;
    double NewestPeak = 0;
    /// Among the last three only, like the next.
    bool TimedOut = false;
    bool StillMelting = false;
};

// 1 for equal values, 1/e when they are `scale` apart.
double closeness(double a, double b, double scale) {
    return std::exp(-std::abs(a - b) / scale);
}

double referenceFactor(const DefrostHistoryEntry& present) {
    return present.HeatingFactor == 0 ? 1 : present.HeatingFactor;
}

double factorSimilarity(const DefrostHistoryEntry& past, const DefrostHistoryEntry& present) {
    // A past cycle without a factor is neither favoured nor held back.
    return past.HeatingFactor > 0 ? closeness(past.HeatingFactor, referenceFactor(present), 0.3) : 1;
}

/// 1 for a cycle under just the present conditions.
double similarity(const DefrostHistoryEntry& past, const DefrostHistoryEntry& present) {
    double weight = past.DoorOpened == present.DoorOpened ? 1 : 0.3;
    // Interval, dwell time and month are compared only where they are known, as 0 means missing;
    // an unknown value must not make a cycle look unlike the present one.
    if (present.TimeSinceLast > 0) weight *= closeness(past.TimeSinceLast, present.TimeSinceLast, 18);
    if (past.ZeroDwellTimeSec > 0 && present.ZeroDwellTimeSec > 0) {
        weight *= closeness(past.ZeroDwellTimeSec, present.ZeroDwellTimeSec, 120);
    }
    weight *= closeness(past.AmbientTemp, present.AmbientTemp, 3);
    weight *= closeness(past.InitialEvapTemp, present.InitialEvapTemp, 5);
    weight *= factorSimilarity(past, present);
    if (past.Month > 0 && present.Month > 0) {
        // Months are compared around the year: December and January are 11 apart by number but
        // count as 1, a weight of 0.72.
        const int months = std::abs(past.Month - present.Month) % 12;
        weight *= std::exp(-std::min(months, 12 - months) / 3.0);
    }
    return weight * past.Recency(present.Timestamp);
}

/// Below 1 for a cycle that found next to no ice, or whose peak is implausibly low.
double penalty(const DefrostHistoryEntry& cycle, double targetSeconds) {
    // The two cases exclude each other by their peaks, so the share is 1, 0.3 or 0.1.
    double share = 1;
    if (cycle.CompletionTime < 0.5 * targetSeconds && cycle.PeakEvapTemp > hotPeak) share *= 0.3;
    if (cycle.PeakEvapTemp > 0 && cycle.PeakEvapTemp < 5 && !timedOutOnIce(cycle)) share *= 0.1;
    return share;
}

/// What the past cycles lead one to expect of the present one.
struct Expectation {
    Mean Time;
    Mean Peak;
    /// Cycles that were run with a very different factor.
    int DownWeighted = 0;
};

Expectation expect(const Cycles& cycles, const DefrostHistoryEntry& present, double targetSeconds) {
    Expectation expected;
    for (const auto& cycle : cycles) {
        const double share = penalty(cycle, targetSeconds);
        const double weight = similarity(cycle, present) * share;
        expected.Time.Add(cycle.CompletionTime, weight);
        // A factor about 0.36 away from the reference falls below this mark. The count serves the
        // log alone; the weight already contains the similarity.
        if (factorSimilarity(cycle, present) < 0.3) ++expected.DownWeighted;
        if (cycle.PeakEvapTemp <= 0) continue;
        // Overheating from about the last four days counts half as much again, so that the factor
        // comes down soon. Cycles with a penalty are exempt, as their peak says little.
        const bool freshlyOverheated =
            cycle.Recency(present.Timestamp) > 0.7 && cycle.PeakEvapTemp > warmPeak && share == 1;
        expected.Peak.Add(cycle.PeakEvapTemp, freshlyOverheated ? weight * 1.5 : weight);
    }
    return expected;
}

/// What the steps of one evaporator's calculation share. Factors are normalised: the load bias is divided out.
struct Findings {
    int Number;  // the evaporator's, from 1
    Recent Last;
    double Peak;
    double TargetSeconds;
    double TimeRatio;
    double LastFactor;
};

double safetyFactor(const Findings& found) {
    if (!found.Last.Overheating()) {
        if (found.Peak <= warmPeak) return 1;
        // Falls evenly from 1 at 18 °C to 0.85 at 20 °C, for example 0.925 at 19 °C, and stays
        // there above.
        return found.Peak <= hotPeak ? 1 - 0.075 * (found.Peak - warmPeak) : 0.85;
    }
    const double trend = found.Last.Peaks.Value();
    const double safety = trend > veryHotPeak ? 0.75 : trend > hotPeak ? 0.8 : 0.9;
    Logf("[storage/EV{}] Recent peak temp trend: {:.1f}°C (overheating detected, safety factor: {:.3f})", found.Number,
         trend, safety);
    return safety;
}

/// The factor that the peak and the time call for together.
double combinedFactor(const Findings& found) {
    const double trend = found.Last.Peaks.Value();
    // Each 5 °C off the target changes the factor by 0.3, which is also the limit: a peak of 12 °C
    // gives 1.18, one of 10 °C or less 1.3.
    const double peakFactor = safetyFactor(found) * std::clamp(1 + 0.3 * (targetPeak - found.Peak) / 5, 0.7, 1.3);
    const bool farOff = found.Peak < underheatedPeak || trend > veryHotPeak;
    // The further the peak is off, the less the time has to say. At equal shares, a peak factor of
    // 1.18 and a time ratio of 1.1 make 1.14.
    const double peakShare = farOff ? 0.8 : found.Last.Overheating() ? 0.65 : 0.5;
    const double combined = peakShare * peakFactor + (1 - peakShare) * found.TimeRatio;

    // However slow it is, an evaporator that already gets warm enough gets no more heat.
    if (combined > 1 && std::max({found.Peak, trend, found.Last.NewestPeak}) >= targetPeak) {
        Logf(
            "[storage/EV{}] Peak temp {:.1f}°C (recent avg {:.1f}°C, last cycle {:.1f}°C) at/above target, holding "
            "factor steady",
            found.Number, found.Peak, trend, found.Last.NewestPeak);
        // With the last factor as its goal the step is zero, whatever the learning rate.
        return found.LastFactor;
    }
    return combined;
}

/// Clear signs of too much or too little heat are followed faster.
double learningRate(const Findings& found, double baseRate, double combined) {
    double rate = baseRate;
    const auto boost = [&](double times, double limit, std::string_view reason) {
        // Boosts do not add up: the highest rate wins. From a base of 0.12, a threefold boost is
        // cut from 0.36 to 0.3.
        rate = std::max(rate, std::min(limit, times * baseRate));
        Logf("[storage/EV{}] Boosting learning rate to {:.3f} for {}", found.Number, rate, reason);
    };
    const Recent& last = found.Last;
    if (last.Overheating() && combined < 1) boost(2, 0.25, "overheating correction");
    // The reasons below all call for more heat, so they must not speed up a step toward less.
    if (combined <= 1) return rate;

    if (const double slow = 1.1 * found.TargetSeconds; last.Times.Count() >= 3 && last.Times.Value() > slow) {
        boost(2, 0.25,
              fmt::format("slow defrost correction (avg: {:.1f}s, threshold: {:.1f}s)", last.Times.Value(), slow));
    }
    if (found.Peak < underheatedPeak) {
        boost(3, 0.3, fmt::format("severe under-heating (peak: {:.1f}°C, target: {:.1f}°C)", found.Peak, targetPeak));
    }
    // A coil still warming at the time-out was nearly there and gets the milder boost; one stuck
    // on a plateau gets the stronger.
    if (last.StillMelting) {
        boost(2.5, 0.25, "incomplete defrost (still melting at timeout)");
    } else if (last.TimedOut) {
        boost(3.5, 0.3, "incomplete defrost (plateau at low temp, power deficit)");
    }
    return rate;
}

double normalised(double factor, double bias) {
    return bias > 0 ? factor / bias : factor;
}

/// No further than half and twice what has been tried.
double withinExperience(double factor, const Cycles& cycles, double bias) {
    // Needs at least one cycle, as an empty range has no smallest or largest.
    const auto [smallest, largest] = std::ranges::minmax(cycles, {}, &DefrostHistoryEntry::HeatingFactor);
    // Past factors of 0.6 to 0.7 without a bias allow 0.5 to 1.4.
    const double lower = std::max(minFactor, 0.5 * std::min(maxFactor, normalised(smallest.HeatingFactor, bias)));
    const double upper = std::min(maxFactor, 2 * std::max(minFactor, normalised(largest.HeatingFactor, bias)));
    // The lower bound is at most 1 and the upper at least 1, so they never cross.
    return std::clamp(factor, lower, upper);
}

bool hasEnoughDwellCycles(int number, const DefrostHistory& history) {
    constexpr int needed = 3;
    const auto cycles =
        std::ranges::count_if(history.Entries, [](const auto& cycle) { return cycle.ZeroDwellTimeSec > 0; });
    if (cycles >= needed) return true;
    Logf("[storage/EV{}] Only {}/{} dwell cycles recorded, deferring adaptive factor", number, cycles, needed);
    return false;
}

}  // namespace

double CalculateSmartFactor(int evaporator, const DefrostHistory& history, const DefrostHistoryEntry& present,
                            double targetSeconds, double bias) {
    const int number = evaporator + 1;
    // The bias as a result means a normalised factor of 1. The dwell cycles are counted over the
    // whole history, before outliers are dropped.
    if (history.Entries.empty() || !hasEnoughDwellCycles(number, history)) return bias;

    const Cycles cycles = filterOutliers(history.Entries, 2.5);
    const Expectation expected = expect(cycles, present, targetSeconds);
    if (expected.Time.Weight() < negligibleWeight) return bias;
    if (expected.DownWeighted > 0.3 * static_cast<double>(cycles.size())) {
        Logf("[storage/EV{}] Factor similarity filter: {}/{} entries down-weighted (reference factor: {:.3f})", number,
             expected.DownWeighted, cycles.size(), referenceFactor(present));
    }
    // The target is the divisor of the time ratio, and an expected time of 0 would ask for no heat
    // at all.
    if (expected.Time.Value() == 0 || targetSeconds == 0) return bias;

    // The expected values rest on the filtered cycles, `Last` on the full history, so that a
    // sudden change is not filtered away as an outlier.
    const Findings found{.Number = number,
                         .Last = Recent(history),
                         .Peak = expected.Peak.Value(),
                         .TargetSeconds = targetSeconds,
                         .TimeRatio = expected.Time.Value() / targetSeconds,
                         .LastFactor = normalised(history.Newest(1).front().HeatingFactor, bias)};
    // From 1.0 toward 1.2 at a rate of 0.12 the step ends at 1.024.
    const auto stepToward = [&](double goal, double rate) {
        return found.LastFactor + rate * (goal - found.LastFactor);
    };
    const double baseRate = baseLearningRate(cycles);

    // Without peaks the time ratio is the goal, at the unboosted rate and bounded by the fixed
    // limits alone.
    if (expected.Peak.Weight() < negligibleWeight) {
        Logf("[storage/EV{}] No peak temp history available, using time-only optimization", number);
        return std::clamp(bias * stepToward(found.TimeRatio, baseRate), minFactor, maxFactor);
    }
    const double combined = combinedFactor(found);
    const double next = stepToward(combined, learningRate(found, baseRate, combined));
    // The limits are applied once more after the bias, which can push a factor past them: 1.9 *
    // 1.1 = 2.09 becomes 2.
    return std::clamp(bias * withinExperience(next, cycles, bias), minFactor, maxFactor);
}

}  // namespace morva::sm::storage::learning
