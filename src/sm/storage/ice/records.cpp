#include "sm/storage/ice/records.h"

#include <algorithm>

#include "sm/storage/learning/store.h"
#include "utils/log.h"

namespace morva::sm::storage::ice {
namespace {

using Timings = std::vector<db::TimingRecord>;

Result<Timings> readTimings(const db::DB& database, std::string_view series, const Reading& reading) {
    if (!reading.Asked.Since) return Timings();
    if (!database.IsOpen()) return Fail("DB not available for {} activity query", series);
    Result<Timings> records = database.Timings.ReadRange(series, *reading.Asked.Since, reading.Until);
    if (!records) return Wrap(records.error(), "error reading {} timings", series);
    return records;
}

Result<> requireRecords(const db::DB& database, const Reading& reading) {
    if (!database.IsOpen()) return Fail("database not available");
    if (!reading.Asked.Since) return Fail("no previous defrost recorded");
    return {};
}

template <class Analysis>
Result<> readMinuteLog(const db::DB& database, platform::Timestamp from, Analysis& analysis) {
    const auto add = [&](platform::Timestamp at, std::span<const double> values) {
        analysis.Add(platform::ToUnix(at), values);
        return Result<>();
    };
    const Result<> read = database.PointLog.ReadMultiRange(db::MultiLog, from, {}, /*edges=*/false, add);
    if (!read) return Wrap(read.error(), "reading multilog");
    return {};
}

Result<std::optional<EvapDoorImpactHistory>> analyseDoorImpact(const db::DB& database, const Reading& reading,
                                                               std::span<const db::TimingRecord> door) {
    TRY(requireRecords(database, reading));
    const platform::Timestamp from = std::max(*reading.Asked.Since, reading.Until - std::chrono::days(7));
    door = {std::ranges::lower_bound(door, platform::ToUnix(from), {}, &db::TimingRecord::Timestamp), door.end()};
    if (door.empty()) return std::nullopt;

    DoorImpactAnalysis analysis(door, reading.Asked.Count);
    TRY(readMinuteLog(database, from, analysis));
    return analysis.Finish(platform::ToUnix(reading.Until));
}

void findDoorImpact(const persist::Store& persist, const Reading& reading, const Timings& door, IcingRecords& records) {
    const int count = reading.Asked.Count;
    records.DoorImpact = reading.DoorImpact;
    if (!IsCurrent(records.DoorImpact, count, reading.Until)) {
        records.DoorImpact = persist.Get<EvapDoorImpactHistory>(DoorImpactKey);
    }
    if (IsCurrent(records.DoorImpact, count, reading.Until)) return;

    if (records.DoorImpact && std::ssize(records.DoorImpact->DoorImpact) != count) {
        Logf("[storage] Persisted door impact data evaporator count mismatch (have {}, need {}) - recalculating",
             records.DoorImpact->DoorImpact.size(), count);
    }
    records.DoorImpact.reset();
    Result<std::optional<EvapDoorImpactHistory>> analysed = analyseDoorImpact(persist.DB(), reading, door);
    if (!analysed) {
        Logf("[storage] Error calculating door impact factors: {}. Using uniform distribution.", analysed.error());
        return;
    }
    records.DoorImpact = std::move(*analysed);
    records.DoorImpactAnalysed = true;
}

Result<std::vector<double>> analyseColdExposure(const db::DB& database, const Reading& reading,
                                                const Timings& cooling) {
    TRY(requireRecords(database, reading));
    ColdExposureAnalysis analysis(cooling, reading.Asked.Count);
    TRY(readMinuteLog(database, *reading.Asked.Since, analysis));
    return analysis.Finish();
}

}  // namespace

platform::Duration WallLead(const platform::Clock& clock) {
    return clock.Wall().time_since_epoch() - clock.Now().time_since_epoch();
}

bool SameClock(platform::Duration wallLead, platform::Duration laterWallLead) {
    // The two clocks drift apart by far less between two estimates; a clock that is set jumps by more.
    constexpr auto tolerance = 1s;
    return std::chrono::abs(laterWallLead - wallLead) < tolerance;
}

bool Question::Holds(const Question& now) const {
    return Since == now.Since && Count == now.Count && Mode == now.Mode && Generation == now.Generation &&
           SameClock(WallLead, now.WallLead);
}

IcingRecords ReadIcingRecords(const persist::Store& persist, const Reading& reading) {
    const db::DB& database = persist.DB();
    IcingRecords records{.Asked = reading.Asked, .Door = Activity(), .Cooling = Activity()};

    const Result<Timings> door = readTimings(database, "door", reading);
    if (door) {
        records.Door = Total(*door);
        findDoorImpact(persist, reading, *door, records);
    } else {
        records.Door = Fail(door.error());
    }

    const Result<Timings> cooling = readTimings(database, "cooling", reading);
    if (cooling) {
        records.Cooling = Total(*cooling);
        if (reading.ColdExposure) records.ColdExposure = analyseColdExposure(database, reading, *cooling);
    } else {
        records.Cooling = Fail(cooling.error());
    }

    for (int i = 0; i < reading.Asked.Count; ++i) {
        records.Predictions.push_back(LoadPredictionHistory(persist, i));
        records.Histories.push_back(learning::LoadHistory(persist, i));
    }
    return records;
}

bool IsCurrent(const std::optional<EvapDoorImpactHistory>& impact, int count, platform::Timestamp now) {
    if (!impact || std::ssize(impact->DoorImpact) != count) return false;
    const auto age = now - platform::FromUnix(impact->Timestamp);
    return age >= 0s && age < 24h;
}

Result<std::vector<db::TimingRecord>> ReadDoorTraffic(const persist::Store& persist, platform::Timestamp until) {
    const db::DB& database = persist.DB();
    if (!database.IsOpen()) return Fail("database not available for traffic-aware scheduling");
    auto door = database.Timings.ReadRange("door", until - std::chrono::days(28), until);
    if (!door) return Wrap(door.error(), "reading door timings for traffic-aware scheduling");
    return door;
}

std::string PredictionKey(int evaporator) {
    return fmt::format("prediction_history_{}", evaporator);
}

PredictionHistory LoadPredictionHistory(const persist::Store& persist, int evaporator) {
    auto history = persist.Get<PredictionHistory>(PredictionKey(evaporator)).value_or(PredictionHistory{});
    history.Repair();
    return history;
}

}  // namespace morva::sm::storage::ice
