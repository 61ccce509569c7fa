#pragma once

// What the minute log tells about each evaporator. Both analyses are fed its records one by one, in time order, so that
// weeks of them are never held at once.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/field.h"
#include "db/records.h"
#include "sm/storage/mean.h"

namespace morva::sm::storage::ice {

/// Outside this range a reading is a missing value or a broken sensor.
constexpr bool IsPlausibleEvapTemp(double celsius) {
    return celsius >= -40 && celsius <= 40;
}

/// Below this temperature a coil frosts faster the colder it is.
inline constexpr double ColdEvapTemp = -20;

/// How the moist air from the door is shared out among the evaporators.
struct EvapDoorImpactHistory {
    /// One factor per evaporator; their mean is 1.
    std::vector<double> DoorImpact;
    std::vector<double> AvgWarmingRate;  // °C per minute
    int DoorEvents = 0;
    std::int64_t Timestamp = 0;

    static constexpr auto Fields() {
        using Self = EvapDoorImpactHistory;
        return std::tuple{Field(&Self::DoorImpact, "door_impact"), Field(&Self::AvgWarmingRate, "avg_warming_rate"),
                          Field(&Self::DoorEvents, "door_events"), Field(&Self::Timestamp, "timestamp")};
    }
};

/// An evaporator that warms faster than the others while the door is open is nearer to it, and catches more moisture.
class DoorImpactAnalysis {
public:
    /// `door` is in time order and outlives the analysis.
    DoorImpactAnalysis(std::span<const db::TimingRecord> door, int evaporatorCount);

    void Add(std::int64_t unixTime, std::span<const double> minuteRecord);

    /// Empty when no evaporator was seen to warm up.
    std::optional<EvapDoorImpactHistory> Finish(std::int64_t nowUnix) const;

private:
    struct Warming {
        /// By opening: the temperature before it is known.
        std::vector<bool> Tracked;
        double LastTemp = 0;
        std::int64_t LastTime = 0;
        double Rise = 0;
        double Minutes = 0;

        void Observe(std::int64_t unixTime, double temp);
        double Rate() const { return Minutes > 0 ? Rise / Minutes : 0; }
    };

    std::span<const db::TimingRecord> door;
    /// The openings before this one ended before the latest record.
    std::size_t firstOpen = 0;
    std::vector<Warming> evaporators;
};

/// How far below ColdEvapTemp, and for how long, each evaporator ran while the compressor was cooling.
class ColdExposureAnalysis {
public:
    /// `cooling` is in time order and outlives the analysis.
    ColdExposureAnalysis(std::span<const db::TimingRecord> cooling, int evaporatorCount);

    void Add(std::int64_t unixTime, std::span<const double> minuteRecord);

    /// Points of the ice score, per evaporator.
    std::vector<double> Finish() const;

private:
    bool wasCooling(std::int64_t unixTime) const;

    std::span<const db::TimingRecord> cooling;
    std::vector<Mean> pointsPerHour;
};

/// The sum of some timing records.
struct Activity {
    int Count = 0;
    double Seconds = 0;

    double Hours() const { return Seconds / 3600; }
};

Activity Total(std::span<const db::TimingRecord> records);

}  // namespace morva::sm::storage::ice
