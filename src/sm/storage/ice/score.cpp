#include "sm/storage/ice/score.h"

#include <algorithm>
#include <cmath>

#include "sm/storage/ice/calibration.h"
#include "sm/storage/mean.h"

namespace morva::sm::storage::ice {
namespace {

constexpr int recentCycles = 3;

double slowDefrostPoints(const Mean& completionSeconds) {
    return std::max(0.0, completionSeconds.Value() - FullIceMeltSeconds) * 0.01;
}

/// The points that an evaporator's last defrosts lead one to expect by now.
struct HistoricalBuildup {
    /// The ice was measured, by the time that the coil stayed near 0 °C.
    bool HasDwell = false;
    double Points = 0;
};

HistoricalBuildup historicalBuildup(const learning::DefrostHistory& history, double hours) {
    constexpr double referenceDwellSeconds = 1800;

    Mean dwell;
    Mean completion;
    for (const auto& cycle : history.Newest(recentCycles)) {
        if (cycle.DoorOpened) continue;
        if (cycle.ZeroDwellTimeSec > 0) {
            dwell.Add(cycle.ZeroDwellTimeSec);
        } else if (cycle.CompletionTime > 0) {
            completion.Add(cycle.CompletionTime);
        }
    }
    const bool hasDwell = dwell.Count() > 0;
    const double perDay =
        hasDwell ? std::min(100.0, dwell.Value() / referenceDwellSeconds * 80) : slowDefrostPoints(completion);
    return {hasDwell, perDay * std::min(1.0, hours / 24)};
}

double slowDefrostPoints(std::span<const EvaporatorEvidence> evaporators) {
    Mean completion;
    for (const EvaporatorEvidence& evaporator : evaporators) {
        for (const auto& cycle : evaporator.History.Newest(recentCycles)) {
            if (cycle.HasCleanTime()) completion.Add(cycle.CompletionTime);
        }
    }
    return slowDefrostPoints(completion);
}

/// Beyond the knee the score approaches 100 without reaching it.
double softCap(double score) {
    constexpr double knee = 50;
    constexpr double scale = 30;
    return score > knee ? knee + (100 - knee) * (1 - std::exp(-(score - knee) / scale)) : score;
}

/// `shares` holds the hours, and the door and cooling points of an average evaporator.
double scoreEvaporator(const EvaporatorEvidence& evaporator, const IceBuildupEstimate& shares, double timePoints) {
    const double door = evaporator.DoorImpact * shares.Door;
    const auto [hasDwell, expected] = historicalBuildup(evaporator.History, shares.Hours);

    double score = timePoints + door + shares.Cooling + evaporator.ColdExposure + expected;
    if (hasDwell) {
        // What was measured counts most; the present activity moves it by a quarter of the difference.
        const double activity = shares.Cooling + door;
        score = expected > 0 ? expected * std::max(0.0, 1 + 0.25 * (activity / expected - 1)) : activity;
    }
    score = softCap(score * evaporator.Adjustment);
    if (const auto left = CarriedOver(evaporator.History)) score += left->Points;
    return std::min(score, 100.0);
}

}  // namespace

IceBuildupEstimate ScoreIceBuildup(const Evidence& evidence, const dtos::StorageProgram& program) {
    const auto count = static_cast<double>(evidence.Evaporators.size());
    const double timePoints = 0.5 * evidence.Hours / count;
    IceBuildupEstimate estimate{.Hours = evidence.Hours,
                                .Door = (1.5 * evidence.Door.Count + 3.0 * evidence.Door.Seconds / 60) / count,
                                .Cooling = 2.5 * evidence.Cooling.Hours() / count,
                                .Hist = slowDefrostPoints(evidence.Evaporators),
                                .MaxHoursReached = MaxSkipHours(program) <= evidence.Hours};
    for (const EvaporatorEvidence& evaporator : evidence.Evaporators) {
        estimate.EvapScores.push_back(scoreEvaporator(evaporator, estimate, timePoints));
        estimate.Temp = std::max(estimate.Temp, evaporator.ColdExposure);
    }
    estimate.Score = std::ranges::max(estimate.EvapScores);

    const bool skippingAllowed = program.DefrostSkipIceThreshold != 0;
    estimate.SkipSafe = skippingAllowed && !estimate.MaxHoursReached && estimate.Score < IceThreshold(program);
    return estimate;
}

std::optional<CarryOver> CarriedOver(const learning::DefrostHistory& history) {
    constexpr double clearPeak = 15;
    constexpr double fullPoints = 50;

    const learning::Cycles last = history.Newest(1);
    if (last.empty() || !last.front().IncompleteDefrost) return std::nullopt;
    const double peak = last.front().PeakEvapTemp;
    const double residual = std::max(0.0, (clearPeak - peak) / clearPeak);
    return CarryOver{peak, residual, fullPoints * residual};
}

double MaxSkipHours(const dtos::StorageProgram& program) {
    return program.DefrostSkipMaxHours > 0 ? program.DefrostSkipMaxHours : 60;
}

double IceThreshold(const dtos::StorageProgram& program) {
    return program.DefrostSkipIceThreshold > 0 ? program.DefrostSkipIceThreshold : 25;
}

}  // namespace morva::sm::storage::ice
