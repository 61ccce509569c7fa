#pragma once

#include <bitset>
#include <optional>

#include "dispatch/aligned_timer.h"
#include "hmi/records/minute_record.h"
#include "objects/clients.h"
#include "state/state.h"
#include "switchboard/statistics.h"
#include "switchboard/table.h"
#include "utils/lifetime.h"

namespace morva::hmi {

/// Where the loggers put what they have measured. `Writer` runs one job at a time, so that writes keep their order.
struct Recording {
    dispatch::Dispatcher& Dispatcher;
    dispatch::Executor& Writer;
    db::DB& Database;
    ws::stream::Topics& Topics;
};

/// Writes the climate history: a record a minute of means and set points, and the minute's door, cooling and external
/// steam activity. Also deletes what has grown old. Owned by the dispatcher, which never waits for its writes.
class MinuteLogger {
public:
    MinuteLogger(Recording recording, const config::Store& config, const switchboard::TheData& data,
                 switchboard::Statistics& statistics);

    /// Each record, once it has been stored.
    pubsub::PubSub<MinuteRecord> Records;

private:
    /// The means since the last record. A duty is the number of the last 100 seconds in which the output was on.
    struct Averages {
        int Count = 1;
        double T = 0;
        double H = 0;
        double HeatDuty = 0;
        double SteamDuty = 0;
    };
    using OnTimeWindow = std::bitset<100>;

    void everySecond();
    Averages present() const;
    void updateAverages();
    void logMinute(platform::Timestamp at);
    std::vector<double> minuteValues() const;
    void addTimings();
    void addTiming(std::string_view name, switchboard::Activity activity);
    void expire();

    const Recording recording;
    const config::Store& config;
    const switchboard::TheData& data;
    switchboard::Statistics& statistics;
    OnTimeWindow heatOn;
    OnTimeWindow steamOn;
    std::optional<Averages> averages;  // empty: the last second had no valid readings
    utils::Lifetime lifetime;
    dispatch::AlignedTimer seconds;
    dispatch::AlignedTimer minutes;
    dispatch::Timer hours;
};

/// Writes the steam pot's highest current of each second, on cabinets that measure it. Owned by the dispatcher.
class AmpsLogger {
public:
    AmpsLogger(Recording recording, switchboard::TheData& data);

private:
    void track(const switchboard::Event& event);
    void logSecond(platform::Timestamp at);
    void store(platform::Timestamp at, double amps);

    const Recording recording;
    const switchboard::TheData& data;
    std::optional<double> highest;  // empty: no change since the last point
    bool inStandby = false;
    pubsub::Subscription changes;
    dispatch::AlignedTimer seconds;
};

}  // namespace morva::hmi
