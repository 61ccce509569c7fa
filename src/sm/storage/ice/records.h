#pragma once

// The weeks of records that the ice estimate and the choice of a quiet hour rest on. They are read on the reads pool,
// never on the dispatcher: stepping over four weeks of minutes takes longer than a tick may.

#include <memory>
#include <optional>
#include <vector>

#include "persist/store.h"
#include "platform/clock.h"
#include "sm/shared/mode.h"
#include "sm/storage/ice/calibration.h"
#include "sm/storage/ice/evaporator_analysis.h"
#include "sm/storage/learning/history.h"

namespace morva::sm::storage::ice {

/// How far the wall clock is ahead of the monotonic one; a step of the clock changes it.
platform::Duration WallLead(const platform::Clock& clock);

/// True unless the clock has been set between two readings of the wall clock's lead on the monotonic one.
bool SameClock(platform::Duration wallLead, platform::Duration laterWallLead);

/// What an estimate is asked for. Its records are of use only while all of this still holds.
struct Question {
    /// The last defrost; empty when it is unknown.
    std::optional<platform::Timestamp> Since;
    int Count = 1;
    sm::Mode Mode = sm::Mode::Off;
    /// How far the wall clock is ahead of the monotonic one; a step of the clock changes it.
    platform::Duration WallLead{};
    /// Goes up whenever the cabinet forgets or adds to what it has learnt.
    int Generation = 0;

    bool Holds(const Question& now) const;
};

/// What is to be read for a question.
struct Reading {
    Question Asked;
    platform::Timestamp Until;
    /// The door's impact that is known already; read again from the store, or analysed anew, unless it is current.
    std::optional<EvapDoorImpactHistory> DoorImpact;
    /// Whether the cold exposure is to be analysed anew.
    bool ColdExposure = false;
};

/// What the records of an icing period say.
struct IcingRecords {
    Question Asked;
    platform::Time AskedAt;
    Result<Activity> Door;
    Result<Activity> Cooling;
    /// Empty when it could not be found: the door then counts the same for every evaporator.
    std::optional<EvapDoorImpactHistory> DoorImpact;
    /// The door's impact has been analysed now, and is to be kept.
    bool DoorImpactAnalysed = false;
    /// Points per evaporator; empty when it was not asked for.
    std::optional<Result<std::vector<double>>> ColdExposure;
    std::vector<PredictionHistory> Predictions;
    std::vector<learning::DefrostHistory> Histories;
};

/// Reads them; blocks. A failure to read one series is its entry.
IcingRecords ReadIcingRecords(const persist::Store& persist, const Reading& reading);

/// Whether the door's impact was found at most a day before `now`, for `count` evaporators.
bool IsCurrent(const std::optional<EvapDoorImpactHistory>& impact, int count, platform::Timestamp now);

/// The door's timings of the four weeks up to `until`; blocks.
Result<std::vector<db::TimingRecord>> ReadDoorTraffic(const persist::Store& persist, platform::Timestamp until);

inline constexpr std::string_view DoorImpactKey = "door_impact_history";

std::string PredictionKey(int evaporator);

PredictionHistory LoadPredictionHistory(const persist::Store& persist, int evaporator);

}  // namespace morva::sm::storage::ice
