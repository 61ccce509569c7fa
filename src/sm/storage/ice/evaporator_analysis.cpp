#include "sm/storage/ice/evaporator_analysis.h"

#include <algorithm>
#include <numeric>

#include "utils/log.h"

namespace morva::sm::storage::ice {
namespace {

/// Empty for a record from a time when fewer evaporators were logged.
std::span<const double> evapTemps(std::span<const double> minuteRecord, std::size_t count) {
    constexpr std::size_t climateValues = 6;
    if (minuteRecord.size() < climateValues + count) return {};
    return minuteRecord.subspan(climateValues, count);
}

std::int64_t endOf(const db::TimingRecord& period) {
    return period.Timestamp + period.Seconds;
}

}  // namespace

DoorImpactAnalysis::DoorImpactAnalysis(std::span<const db::TimingRecord> door, int evaporatorCount)
    : door(door), evaporators(evaporatorCount, {.Tracked = std::vector<bool>(door.size())}) {}

void DoorImpactAnalysis::Add(std::int64_t unixTime, std::span<const double> minuteRecord) {
    // Both series are stamped on whole minutes, so the only record before an opening is exactly this much older.
    constexpr std::int64_t baselineSeconds = 60;

    const auto temps = evapTemps(minuteRecord, evaporators.size());
    while (firstOpen < door.size() && endOf(door[firstOpen]) <= unixTime) ++firstOpen;

    for (std::size_t p = firstOpen; p < door.size() && door[p].Timestamp <= unixTime + baselineSeconds; ++p) {
        for (std::size_t i = 0; i < temps.size(); ++i) {
            if (!IsPlausibleEvapTemp(temps[i])) continue;
            Warming& warming = evaporators[i];
            if (unixTime < door[p].Timestamp) {
                warming.Tracked[p] = true;
                warming.LastTemp = temps[i];
                warming.LastTime = unixTime;
            } else if (unixTime < endOf(door[p]) && warming.Tracked[p]) {
                warming.Observe(unixTime, temps[i]);
            }
        }
    }
}

void DoorImpactAnalysis::Warming::Observe(std::int64_t unixTime, double temp) {
    if (temp > LastTemp && unixTime > LastTime) {
        Rise += temp - LastTemp;
        Minutes += static_cast<double>(unixTime - LastTime) / 60;
    }
    LastTemp = temp;
    LastTime = unixTime;
}

std::optional<EvapDoorImpactHistory> DoorImpactAnalysis::Finish(std::int64_t nowUnix) const {
    Mean rate;
    for (const Warming& warming : evaporators) {
        if (warming.Rate() > 0) rate.Add(warming.Rate());
    }
    if (rate.Count() == 0) return std::nullopt;

    EvapDoorImpactHistory result{.DoorEvents = static_cast<int>(door.size()), .Timestamp = nowUnix};
    for (const Warming& warming : evaporators) {
        result.AvgWarmingRate.push_back(warming.Rate());
        result.DoorImpact.push_back(warming.Rate() > 0 ? std::clamp(warming.Rate() / rate.Value(), 0.5, 2.0) : 1);
    }
    const double sum = std::accumulate(result.DoorImpact.begin(), result.DoorImpact.end(), 0.0);
    for (double& factor : result.DoorImpact) factor *= static_cast<double>(evaporators.size()) / sum;

    Logf("[storage] Door impact analysis: {} door events, {} valid evaps, mean_warming={:.3f}°C/min", door.size(),
         rate.Count(), rate.Value());
    return result;
}

ColdExposureAnalysis::ColdExposureAnalysis(std::span<const db::TimingRecord> cooling, int evaporatorCount)
    : cooling(cooling), pointsPerHour(evaporatorCount) {}

void ColdExposureAnalysis::Add(std::int64_t unixTime, std::span<const double> minuteRecord) {
    constexpr double pointsPerKelvinHour = 0.08;

    if (!wasCooling(unixTime)) return;
    const auto temps = evapTemps(minuteRecord, pointsPerHour.size());
    for (std::size_t i = 0; i < temps.size(); ++i) {
        if (!IsPlausibleEvapTemp(temps[i])) continue;
        pointsPerHour[i].Add(pointsPerKelvinHour * std::max(0.0, ColdEvapTemp - temps[i]));
    }
}

std::vector<double> ColdExposureAnalysis::Finish() const {
    const double hours = Total(cooling).Hours();
    std::vector<double> points;
    for (const Mean& rate : pointsPerHour) points.push_back(std::min(rate.Value() * hours, 100.0));
    return points;
}

bool ColdExposureAnalysis::wasCooling(std::int64_t unixTime) const {
    const auto next = std::ranges::upper_bound(cooling, unixTime, {}, &db::TimingRecord::Timestamp);
    if (next == cooling.begin()) return false;
    const db::TimingRecord& period = *std::prev(next);
    return period.Timestamp == unixTime || endOf(period) > unixTime;
}

Activity Total(std::span<const db::TimingRecord> records) {
    Activity total;
    for (const db::TimingRecord& record : records) {
        total.Count += record.Count;
        total.Seconds += record.Seconds;
    }
    return total;
}

}  // namespace morva::sm::storage::ice
