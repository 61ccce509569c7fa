#include "hmi/records/minute_logger.h"

#include <cmath>

#include "utils/log.h"

namespace morva::hmi {
namespace {

// The second's tick comes first, so that a minute's record includes its last second.
constexpr auto secondOffset = 10ms;
constexpr auto minuteOffset = 250ms;

constexpr auto historyKept = std::chrono::days(100);
constexpr auto ampsKept = 61min;

/// Outside this the core probe is unplugged or shorted.
constexpr double lowestProbeT = -50;
constexpr double highestProbeT = 100;

bool hasReadings(const switchboard::TheData& data) {
    return data.Valid() || data.Simulate.GetBool();
}

bool isMeasuring(const switchboard::TheData& data) {
    return data.StateMachineStable && hasReadings(data);
}

bool isStandby(const switchboard::TheData& data) {
    return data.Setpoints.Mode.Get() == switchboard::ModeOff;
}

}  // namespace

MinuteLogger::MinuteLogger(Recording recording, const config::Store& config, const switchboard::TheData& data,
                           switchboard::Statistics& statistics)
    : Records("multilog", [](const MinuteRecord& record) { return std::to_string(record.Timestamp); }),
      recording(recording),
      config(config),
      data(data),
      statistics(statistics),
      seconds(recording.Dispatcher, 1s, secondOffset, [this](platform::Timestamp) { everySecond(); }),
      minutes(recording.Dispatcher, 1min, minuteOffset,
              [this](platform::Timestamp at) {
                  addTimings();
                  logMinute(at);
              }),
      hours(recording.Dispatcher.Periodic(1h, [this] { expire(); })) {}

void MinuteLogger::everySecond() {
    if (!isMeasuring(data)) {
        averages.reset();
    } else if (averages) {
        updateAverages();
    } else {
        averages = present();
    }
}

MinuteLogger::Averages MinuteLogger::present() const {
    return {1, data.T.Get(), data.H.Get(), static_cast<double>(heatOn.count()), static_cast<double>(steamOn.count())};
}

void MinuteLogger::updateAverages() {
    (heatOn <<= 1).set(0, data.HeatOn.GetBool());
    (steamOn <<= 1).set(0, data.SteamOn.GetBool() || data.YeltSteamSignal.GetBool());
    const Averages now = present();
    Averages& means = *averages;
    ++means.Count;
    for (const auto field : {&Averages::T, &Averages::H, &Averages::HeatDuty, &Averages::SteamDuty}) {
        means.*field += (now.*field - means.*field) / means.Count;
    }
}

void MinuteLogger::logMinute(platform::Timestamp at) {
    if (!averages) return;
    if (!isStandby(data) || config.General()->General.LogInStandby) {
        const MinuteRecord record{platform::ToUnix(at), minuteValues()};
        recording.Writer.Post(
            [to = recording, at, record, publish = lifetime.Bind([this, record] { Records.Publish(record); })] {
                // A full disk costs the history, not the live graph.
                std::ignore = to.Database.PointLog.StoreMulti(db::MultiLog, at, record.Values);
                to.Dispatcher.Post(publish);
            });
    }
    averages = present();
}

std::vector<double> MinuteLogger::minuteValues() const {
    std::vector<double> values(BaseColumns);
    values[RoomT] = averages->T;
    values[RoomH] = averages->H;
    values[SetT] = isStandby(data) ? Missing : data.EffectiveTSet.Get();
    values[SetH] = isStandby(data) ? Missing : data.EffectiveHSet.Get();
    values[HeatDuty] = averages->HeatDuty;
    values[SteamDuty] = averages->SteamDuty;
    for (const switchboard::Evaporator& evaporator : data.FittedEvaporators()) values.push_back(evaporator.Temp.Get());
    if (data.SF.Probe.IsMapped()) {
        const double probe = data.SF.Probe.Get();
        values.push_back(probe > lowestProbeT && probe < highestProbeT ? probe : Missing);
    }
    for (double& value : values) value = std::round(value * 100) / 100;
    return values;
}

void MinuteLogger::addTimings() {
    const std::array activities{statistics.GetAndClearDoorStats(), statistics.GetAndClearCoolingStats(),
                                statistics.GetAndClearExtSteamStats()};
    if (isStandby(data)) return;
    for (std::size_t i = 0; i < activities.size(); ++i) {
        if (activities[i] != switchboard::Activity{}) addTiming(TimingSeries[i], activities[i]);
    }
}

void MinuteLogger::addTiming(std::string_view name, switchboard::Activity activity) {
    const db::TimingRecord record{recording.Dispatcher.Clock().Unix(), utils::ToInt<std::uint8_t>(activity.Count),
                                  utils::ToInt<std::uint8_t>(activity.Seconds)};
    recording.Writer.Post([to = recording, name, record] {
        if (const Result<> added = to.Database.Timings.Add(name, record); !added) {
            return Logf("[hmi] Error adding timing: {}", added.error());
        }
        utils::Bytes item;
        EncodeSingleTiming(item, record.Timestamp, record.Count, record.Seconds);
        to.Dispatcher.Post([to, name, item] { to.Topics.Relay(fmt::format("timing:{}", name), item); });
    });
}

void MinuteLogger::expire() {
    recording.Writer.Post([&database = recording.Database] {
        // What fails now is still there in an hour.
        std::ignore = database.Events.Expire(historyKept);
        std::ignore = database.Alarms.Expire(historyKept);
        std::ignore = database.Timings.ExpireAll(historyKept);
        std::ignore = database.PointLog.ExpireAll(historyKept);
        std::ignore = database.PointLog.Expire(SteampotAmpsSeries, ampsKept);
    });
}

AmpsLogger::AmpsLogger(Recording recording, switchboard::TheData& data)
    : recording(recording),
      data(data),
      changes(data.Hub().Subscribe("logger", recording.Dispatcher,
                                   [this](const switchboard::Event& event) { track(event); })),
      seconds(recording.Dispatcher, 1s, secondOffset, [this](platform::Timestamp at) { logSecond(at); }) {}

void AmpsLogger::track(const switchboard::Event& event) {
    if (event.HmiId != SteampotAmpsSeries || !hasReadings(data)) return;
    highest = std::max(highest.value_or(event.NewValue), event.NewValue);
}

void AmpsLogger::logSecond(platform::Timestamp at) {
    if (!isMeasuring(data) || !data.SteampotAmps.IsMapped()) return;

    // A zero at each end of a standby keeps the graph from drawing a slope across it.
    const bool wasInStandby = std::exchange(inStandby, isStandby(data));
    if (inStandby != wasInStandby) store(inStandby ? at : at - 1s, 0);
    // A peak of the seconds that stored no point goes into the next point, so that none is lost.
    if (!inStandby) store(at, std::exchange(highest, std::nullopt).value_or(data.SteampotAmps.Get()));
}

void AmpsLogger::store(platform::Timestamp at, double amps) {
    recording.Writer.Post([&log = recording.Database.PointLog, at, amps] {
        std::ignore = log.StoreCompact(SteampotAmpsSeries, at, amps);
    });
    utils::Bytes item;
    EncodeLogCompact(item, platform::ToUnix(at), amps);
    recording.Topics.Relay(fmt::format("log:{}", SteampotAmpsSeries), item);
}

}  // namespace morva::hmi
