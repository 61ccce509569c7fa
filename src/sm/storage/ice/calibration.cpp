/*
 * Learns from measured melting times how far an evaporator's ice score was off. Record() writes
 * the sample into a ring of 20 entries, moves Index on and derives the new Adjustment from all
 * samples, the newest weighing most. An Index out of range would make Record() throw, which
 * Repair() prevents.
 */
#include "sm/storage/ice/calibration.h"

#include <algorithm>
#include <cmath>

#include "sm/storage/mean.h"
#include "utils/log.h"

namespace morva::sm::storage::ice {
namespace {

constexpr int capacity = PredictionHistory::Capacity;

double withinLimits(double adjustment) {
    return std::clamp(adjustment, 0.7, 1.3);
}

int sampleCount(const PredictionHistory& history) {
    const auto unused = std::ranges::find(history.Entries, PredictionAccuracy::Never, &PredictionAccuracy::Timestamp);
    return static_cast<int>(unused - history.Entries.begin());
}

double calculateCalibrationMultiplier(const PredictionHistory& history) {
    const int samples = sampleCount(history);
    if (samples < 2) return PredictionHistory::InitialAdjustment;

    Mean error;
    for (int age = 0; age < samples; ++age) {
        // Index - 1 is the newest entry, and adding the capacity keeps the position from going
        // negative: Index 0 gives 19 at age 0. At age 5 a sample weighs about 0.37.
        error.Add(history.Entries.at((capacity + history.Index - 1 - age) % capacity).Error, std::exp(-age / 5.0));
    }
    // An average error of +20 points gives 0.9; beyond 60 points either way the limits hold.
    const double adjustment = withinLimits(1 - error.Value() / 200);
    Logf("[storage] Calibration: {} samples, avg error={:.1f}%, adjustment={:.3f}", samples, error.Value(), adjustment);
    return adjustment;
}

}  // namespace

void PredictionHistory::Record(int evaporator, double predictedScore, double actualSeconds, std::string timestamp) {
    // 1200 s of melting stand for 50 %, so a prediction of 70 % has an error of +20.
    const double actualScore = 100 * actualSeconds / FullIceMeltSeconds;
    const double error = predictedScore - actualScore;
    Entries.at(Index) = {predictedScore, actualSeconds, error, std::move(timestamp)};
    Index = (Index + 1) % Capacity;
    Adjustment = calculateCalibrationMultiplier(*this);
    Logf(
        "[storage/EV{}] prediction recorded: predicted={:.1f}%, actual_time={:.1f}s (score={:.1f}%), error={:.1f}%, "
        "new_adjustment={:.3f}",
        evaporator + 1, predictedScore, actualSeconds, actualScore, error, Adjustment);
}

void PredictionHistory::Repair() {
    // A full ring counts 20 samples, which wraps to position 0.
    if (Index < 0 || Index >= Capacity) Index = sampleCount(*this) % Capacity;
    Adjustment = withinLimits(Adjustment);
}

}  // namespace morva::sm::storage::ice
