/*
 * Prepares what the evaporators share before each gets its own factor: a load bias that compares
 * them with one another, and a common target time. CalculateFactors works out both from the clean
 * times of past defrosts, then hands them to CalculateSmartFactor with a description of the coming
 * defrost. `Conditions` must hold a temperature and a factor for each history, as they are read by
 * the same index.
 */
#include "sm/storage/learning/factors.h"

#include <algorithm>

#include "sm/storage/mean.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::sm::storage::learning {
namespace {

void addCleanTimes(Mean& times, const DefrostHistory& history, std::int64_t nowUnix) {
    for (const DefrostHistoryEntry& entry : history.Entries) {
        if (entry.HasCleanTime()) times.Add(entry.CompletionTime, entry.Recency(nowUnix));
    }
}

// How much ice there is shows only during the defrost, so the dwell time of the last one stands in
// for it. The door counts as closed.
DefrostHistoryEntry presentCycle(std::size_t evaporator, const DefrostHistory& history, const Conditions& now) {
    const Cycles last = history.Newest(1);
    return {.TimeSinceLast = now.HoursSinceLastDefrost,
            .AmbientTemp = now.RoomTemp,
            .InitialEvapTemp = now.EvapTemps.at(evaporator),
            .HeatingFactor = now.Factors.at(evaporator),
            .Timestamp = now.NowUnix,
            .Month = now.Month,
            .ZeroDwellTimeSec = last.empty() ? 0 : last.front().ZeroDwellTimeSec};
}

}  // namespace

std::vector<double> CalculateFactors(std::span<const DefrostHistory> histories, const Conditions& now) {
    Logf("[storage] Time since last defrost: {:.1f} hours", now.HoursSinceLastDefrost);
    const std::vector<double> biases = CalculateLoadBiasFactors(histories, now.NowUnix);
    Logf("[storage] Load bias factors: {}", PerEvaporator(biases, 3));
    const double target = CalculateTargetCompletionTime(histories, now.NowUnix, now.LowHeatMaxMinutes);

    Logf("[storage] Calculating smart adaptive factors based on multi-factor learning");
    std::vector<double> factors;
    for (int i = 0; i < std::ssize(histories); ++i) {
        factors.push_back(CalculateSmartFactor(i, histories[i], presentCycle(i, histories[i], now), target, biases[i]));
    }
    Logf("[storage] Smart adaptive factors: {}", PerEvaporator(factors, 3));
    return factors;
}

double CalculateTargetCompletionTime(std::span<const DefrostHistory> histories, std::int64_t nowUnix,
                                     double lowHeatMaxMinutes) {
    Mean times;
    for (const DefrostHistory& history : histories) addCleanTimes(times, history, nowUnix);
    // The cycles of all evaporators are pooled, so one with more clean cycles has more say.
    // Without any, a limit of 30 minutes gives 0.7 * 60 * 30 = 1260 s.
    return times.Weight() > 0 ? times.Value() : 0.7 * 60 * lowHeatMaxMinutes;
}

std::vector<double> CalculateLoadBiasFactors(std::span<const DefrostHistory> histories, std::int64_t nowUnix) {
    constexpr int minCycles = 3;
    constexpr double extraHeatPerMinute = 0.05;

    std::vector<double> biases(histories.size(), 1);
    if (histories.size() < 2) return biases;

    std::vector<Mean> times(histories.size());
    Mean overall;
    for (std::size_t i = 0; i < histories.size(); ++i) {
        addCleanTimes(times[i], histories[i], nowUnix);
        // Each evaporator counts once here, however many cycles it has, even if they are too few
        // for a bias of its own.
        if (times[i].Count() > 0) overall.Add(times[i].Value());
    }
    for (std::size_t i = 0; i < histories.size(); ++i) {
        if (times[i].Count() < minCycles) continue;
        // Averages of 1200 and 1440 s lie two minutes either side of 1320 s, giving 0.9 and 1.1.
        // The limits are reached at three minutes.
        biases[i] = std::clamp(1 + extraHeatPerMinute * (times[i].Value() - overall.Value()) / 60, 0.85, 1.15);
    }
    return biases;
}

std::string PerEvaporator(std::span<const double> values, int decimals, std::string_view unit) {
    std::vector<std::string> items;
    for (const double value : values) {
        items.push_back(fmt::format("Evap{}={:.{}f}{}", items.size() + 1, value, decimals, unit));
    }
    return utils::Join(items, ", ");
}

}  // namespace morva::sm::storage::learning
