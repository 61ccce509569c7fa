#pragma once

// The ice on the evaporators as a score from 0 to 100 %.

#include <span>
#include <string_view>
#include <vector>

#include "dtos/storage_program.h"
#include "sm/storage/ice/evaporator_analysis.h"
#include "sm/storage/learning/history.h"

namespace morva::sm::storage::ice {

/// From this score on a defrost waits for nothing.
inline constexpr double CriticalScore = 60;

struct IceBuildupEstimate {
    /// That of the worst evaporator.
    double Score = 0;
    /// Since the last defrost.
    double Hours = 0;

    // Points by their cause, for the log.
    double Door = 0;
    double Cooling = 0;
    double Temp = 0;
    double Hist = 0;

    /// A scheduled defrost may be left out.
    bool SkipSafe = false;
    bool MaxHoursReached = false;
    std::vector<double> EvapScores;

    std::string_view Action() const { return SkipSafe ? "skip" : "proceed"; }
};

/// What is known of one evaporator.
struct EvaporatorEvidence {
    double DoorImpact = 1;
    double ColdExposure = 0;
    double Adjustment = 1;
    learning::DefrostHistory History;
};

/// What has happened since the last defrost.
struct Evidence {
    double Hours = 0;
    Activity Door;
    Activity Cooling;
    /// At least one.
    std::vector<EvaporatorEvidence> Evaporators;
};

IceBuildupEstimate ScoreIceBuildup(const Evidence& evidence, const dtos::StorageProgram& program);

/// The ice that a defrost has left behind because its time ran out.
struct CarryOver {
    double Peak = 0;
    /// From 0 to 1.
    double Residual = 0;
    double Points = 0;
};

/// Empty when the last defrost was complete.
std::optional<CarryOver> CarriedOver(const learning::DefrostHistory& history);

/// The longest time without a defrost that the program allows.
double MaxSkipHours(const dtos::StorageProgram& program);
/// The score from which the program wants a defrost.
double IceThreshold(const dtos::StorageProgram& program);

}  // namespace morva::sm::storage::ice
