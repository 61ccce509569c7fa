#pragma once

// Finds the hour at which a defrost disturbs least, from the door openings of the last weeks.

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "dispatch/executor.h"
#include "platform/zone.h"
#include "sm/shared/context.h"
#include "utils/lifetime.h"

namespace morva::sm::storage::ice {

/// How busy an hour is expected to be.
struct TrafficScore {
    /// In standard deviations from the usual traffic of that weekday; below 0 is quieter.
    double Score = 0;
    /// What it rests on: "weekday-hour", "weekday", or "neutral" for too few records.
    std::string_view Source = "neutral";
};

/// The usual door traffic by local weekday and hour. Recent weeks count more.
class DoorTrafficPredictor {
public:
    /// `door` is in time order.
    DoorTrafficPredictor(std::span<const db::TimingRecord> door, platform::Timestamp now, platform::Zone zone);

    TrafficScore ScoreAt(platform::Timestamp at) const;

private:
    /// The door records of one hour. An hour without any gives no sample.
    struct Sample {
        double Openings = 0;
        double OpenSeconds = 0;
        double Weight = 0;
    };
    using Bucket = std::vector<Sample>;

    struct Weekday {
        Bucket AllHours;
        std::array<Bucket, 24> ByHour;
    };

    struct Statistics {
        double Average = 0;
        double StdDev = 0;
    };

    static Statistics robustStatistics(const Bucket& samples, double Sample::* metric);

    platform::Zone zone;
    std::array<Weekday, 7> weekdays;
};

struct QuietHour {
    platform::Timestamp At;
    TrafficScore Traffic;
};

/// The quietest whole hour from `start` to `end`, the earliest of equals; empty when no whole hour lies between them.
std::optional<QuietHour> SelectLeastTrafficTime(const DoorTrafficPredictor& predictor, platform::Timestamp start,
                                                platform::Timestamp end);

/// Interpolates between the two nearest values; 0 without any. `p` is from 0 to 1.
double Percentile(std::vector<double> values, double p);

/// Finds the quiet hours from the door's records of the last four weeks, which it reads on the reads pool: in every
/// hour anew, and again after a step of the clock. Until they have come in there is no answer. Owned by the dispatcher.
class QuietHours {
public:
    QuietHours(const Context& context, dispatch::Executor& dispatcher, dispatch::Executor& reads)
        : context(context), dispatcher(dispatcher), reads(reads) {}

    /// The whole hour from now until `latest` that has seen the least door traffic in the last four weeks. Empty while
    /// the door's records are being read.
    std::optional<Result<QuietHour>> QuietestHour(platform::Timestamp latest);

private:
    struct Traffic {
        platform::Duration WallLead{};
        platform::Timestamp Until;
        Result<std::vector<db::TimingRecord>> Door;
    };

    void read();

    const Context& context;
    dispatch::Executor& dispatcher;
    dispatch::Executor& reads;

    bool reading = false;
    std::optional<Traffic> traffic;
    utils::Lifetime lifetime;
};

}  // namespace morva::sm::storage::ice
