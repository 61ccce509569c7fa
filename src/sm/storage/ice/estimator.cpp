#include "sm/storage/ice/estimator.h"

#include <algorithm>

#include "utils/log.h"

namespace morva::sm::storage::ice {
namespace {

constexpr std::string_view doorImpactKey = "door_impact_history";

std::string predictionKey(int evaporator) {
    return fmt::format("prediction_history_{}", evaporator);
}

IceBuildupEstimate unsafeToSkip(std::string_view series, const Error& error, double hours) {
    Logf("[storage] Error getting {} activity: {}. Assuming unsafe to skip.", series, error);
    return {.Score = 100, .Hours = hours};
}

bool isCurrent(const std::optional<EvapDoorImpactHistory>& impact, int count, platform::Timestamp now) {
    if (!impact || std::ssize(impact->DoorImpact) != count) return false;
    const auto age = now - platform::FromUnix(impact->Timestamp);
    return age >= 0s && age < 24h;
}

}  // namespace

IceBuildupEstimate Estimator::Estimate(const dtos::StorageProgram& program, const IcingPeriod& period) {
    const int count = std::max(1, context.Data.NumEvaps);

    const Result<Timings> door = readTimings("door", period);
    if (!door) return unsafeToSkip("door", door.error(), period.Hours);
    const std::vector<double> impact = doorImpact(period, *door, count);

    const Result<Timings> cooling = readTimings("cooling", period);
    if (!cooling) return unsafeToSkip("cooling", cooling.error(), period.Hours);
    const std::vector<double> cold = coldExposure(period, *cooling, count);

    Evidence evidence{.Hours = period.Hours, .Door = Total(*door), .Cooling = Total(*cooling)};
    for (int i = 0; i < count; ++i) {
        evidence.Evaporators.push_back({.DoorImpact = impact.at(i),
                                        .ColdExposure = cold.at(i),
                                        .Adjustment = loadPredictionHistory(i).Adjustment,
                                        .History = learned.LoadHistory(i)});
        reportCarryOver(i, evidence.Evaporators.back().History);
    }
    return ScoreIceBuildup(evidence, program);
}

void Estimator::RecordPredictionAccuracy(const dtos::StorageProgram& program, const IcingPeriod& period,
                                         std::span<const double> completionSeconds) {
    const std::vector<double> predicted = Estimate(program, period).EvapScores;
    const std::string now = context.Clock.LocalZone().Format("%Y-%m-%dT%H:%M:%E*S%Ez", context.Clock.Wall());
    for (int i = 0; i < std::min(std::ssize(predicted), std::ssize(completionSeconds)); ++i) {
        if (completionSeconds[i] <= 0) continue;
        PredictionHistory history = loadPredictionHistory(i);
        history.Record(i, predicted[i], completionSeconds[i], now);
        std::ignore = context.Persist.Set(predictionKey(i), history);
    }
}

void Estimator::Clear(int evaporatorCount) {
    for (int i = 0; i < evaporatorCount; ++i) std::ignore = context.Persist.Delete(predictionKey(i));
    std::ignore = context.Persist.Delete(doorImpactKey);
    lastDoorImpact.reset();
}

Result<Estimator::Timings> Estimator::readTimings(std::string_view series, const IcingPeriod& period) const {
    if (!period.Since) return Timings();
    const db::DB& database = context.Persist.DB();
    if (!database.IsOpen()) return Fail("DB not available for {} activity query", series);
    Result<Timings> records = database.Timings.ReadRange(series, *period.Since, context.Clock.Wall());
    if (!records) return Wrap(records.error(), "error reading {} timings", series);
    return records;
}

Result<> Estimator::requireRecords(const IcingPeriod& period) const {
    if (!context.Persist.DB().IsOpen()) return Fail("database not available");
    if (!period.Since) return Fail("no previous defrost recorded");
    return {};
}

template <class Analysis>
Result<> Estimator::readMinuteLog(platform::Timestamp from, Analysis& analysis) const {
    const auto add = [&](platform::Timestamp at, std::span<const double> values) {
        analysis.Add(platform::ToUnix(at), values);
        return Result<>();
    };
    const Result<> read = context.Persist.DB().PointLog.ReadMultiRange(db::MultiLog, from, {}, /*edges=*/false, add);
    if (!read) return Wrap(read.error(), "reading multilog");
    return {};
}

std::vector<double> Estimator::doorImpact(const IcingPeriod& period, std::span<const db::TimingRecord> door,
                                          int count) {
    const platform::Timestamp now = context.Clock.Wall();
    if (!isCurrent(lastDoorImpact, count, now)) {
        lastDoorImpact = context.Persist.Get<EvapDoorImpactHistory>(doorImpactKey);
    }
    if (!isCurrent(lastDoorImpact, count, now)) {
        if (lastDoorImpact && std::ssize(lastDoorImpact->DoorImpact) != count) {
            Logf("[storage] Persisted door impact data evaporator count mismatch (have {}, need {}) - recalculating",
                 lastDoorImpact->DoorImpact.size(), count);
        }
        lastDoorImpact.reset();
        if (const Result<> analysed = analyseDoorImpact(period, door, count); !analysed) {
            Logf("[storage] Error calculating door impact factors: {}. Using uniform distribution.", analysed.error());
        }
    }
    return lastDoorImpact ? lastDoorImpact->DoorImpact : std::vector<double>(count, 1);
}

Result<> Estimator::analyseDoorImpact(const IcingPeriod& period, std::span<const db::TimingRecord> door, int count) {
    TRY(requireRecords(period));
    const platform::Timestamp from = std::max(*period.Since, context.Clock.Wall() - std::chrono::days(7));
    door = {std::ranges::lower_bound(door, platform::ToUnix(from), {}, &db::TimingRecord::Timestamp), door.end()};
    if (door.empty()) return {};

    DoorImpactAnalysis analysis(door, count);
    TRY(readMinuteLog(from, analysis));
    lastDoorImpact = analysis.Finish(context.Clock.Unix());
    if (lastDoorImpact) std::ignore = context.Persist.Set(doorImpactKey, *lastDoorImpact);
    return {};
}

std::vector<double> Estimator::coldExposure(const IcingPeriod& period, const Timings& cooling, int count) {
    const Result<> analysed = analyseColdExposure(period, cooling, count);
    if (analysed) return lastColdExposure->Points;

    Logf("[storage] Error calculating historical evap cold exposure: {}. Using fallback.", analysed.error());
    std::vector<double> points;
    for (int i = 0; i < count; ++i) {
        const double temp = context.Data.Evaporators.at(i).Temp.Get();
        points.push_back(IsPlausibleEvapTemp(temp) ? 0.5 * period.Hours * std::max(0.0, ColdEvapTemp - temp) : 0);
    }
    return points;
}

Result<> Estimator::analyseColdExposure(const IcingPeriod& period, const Timings& cooling, int count) {
    if (const auto& last = lastColdExposure; last && last->Since == period.Since && std::ssize(last->Points) == count &&
                                             context.Clock.Since(last->ComputedAt) < 15min) {
        return {};
    }
    TRY(requireRecords(period));
    ColdExposureAnalysis analysis(cooling, count);
    TRY(readMinuteLog(*period.Since, analysis));
    lastColdExposure = {*period.Since, context.Clock.Now(), analysis.Finish()};
    return {};
}

PredictionHistory Estimator::loadPredictionHistory(int evaporator) const {
    auto history = context.Persist.Get<PredictionHistory>(predictionKey(evaporator)).value_or(PredictionHistory{});
    history.Repair();
    return history;
}

void Estimator::reportCarryOver(int evaporator, const learning::DefrostHistory& history) {
    const std::optional<CarryOver> left = CarriedOver(history);
    if (left && !carryOverReported.test(evaporator)) {
        Logf(
            "[storage/EV{}] Carry-over ice from incomplete defrost: peak={:.1f}°C, residual={:.0f}%, "
            "carry-over={:.1f} pts",
            evaporator + 1, left->Peak, 100 * left->Residual, left->Points);
    }
    carryOverReported.set(evaporator, left.has_value());
}

Result<QuietHour> SelectLowTrafficDefrostTime(const Context& context, platform::Timestamp latest) {
    const db::DB& database = context.Persist.DB();
    if (!database.IsOpen()) return Fail("database not available for traffic-aware scheduling");

    const platform::Timestamp now = context.Clock.Wall();
    const auto door = database.Timings.ReadRange("door", now - std::chrono::days(28), now);
    if (!door) return Wrap(door.error(), "reading door timings for traffic-aware scheduling");

    const DoorTrafficPredictor predictor(*door, now, context.Clock.LocalZone());
    if (const auto quietest = SelectLeastTrafficTime(predictor, now, latest)) return *quietest;
    return Fail("no feasible candidate defrost times");
}

}  // namespace morva::sm::storage::ice
