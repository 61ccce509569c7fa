#pragma once

#include <bitset>
#include <optional>
#include <span>
#include <vector>

#include "sm/shared/context.h"
#include "sm/storage/ice/calibration.h"
#include "sm/storage/ice/score.h"
#include "sm/storage/ice/traffic.h"
#include "sm/storage/learning/store.h"

namespace morva::sm::storage::ice {

/// The time in which the ice has grown.
struct IcingPeriod {
    /// The last defrost; empty when it is unknown.
    std::optional<platform::Timestamp> Since;
    double Hours = 0;
};

/// Gathers the evidence for the ice score from the database. It is asked every minute, so it keeps the results of the
/// long reads for a while. Owned by the dispatcher.
class Estimator {
public:
    Estimator(const Context& context, const learning::Store& learned) : context(context), learned(learned) {}

    /// Without its records it says 100 %, so that no defrost is left out.
    IceBuildupEstimate Estimate(const dtos::StorageProgram& program, const IcingPeriod& period);

    /// Holds the estimate for `period` against the time that each evaporator then took to defrost.
    void RecordPredictionAccuracy(const dtos::StorageProgram& program, const IcingPeriod& period,
                                  std::span<const double> completionSeconds);

    /// Forgets the calibration and the door's impact.
    void Clear(int evaporatorCount);

private:
    using Timings = std::vector<db::TimingRecord>;

    struct ColdExposure {
        platform::Timestamp Since;
        platform::Time ComputedAt;
        std::vector<double> Points;
    };

    Result<Timings> readTimings(std::string_view series, const IcingPeriod& period) const;
    Result<> requireRecords(const IcingPeriod& period) const;
    template <class Analysis>
    Result<> readMinuteLog(platform::Timestamp from, Analysis& analysis) const;

    std::vector<double> doorImpact(const IcingPeriod& period, std::span<const db::TimingRecord> door, int count);
    Result<> analyseDoorImpact(const IcingPeriod& period, std::span<const db::TimingRecord> door, int count);
    std::vector<double> coldExposure(const IcingPeriod& period, const Timings& cooling, int count);
    Result<> analyseColdExposure(const IcingPeriod& period, const Timings& cooling, int count);

    PredictionHistory loadPredictionHistory(int evaporator) const;
    void reportCarryOver(int evaporator, const learning::DefrostHistory& history);

    const Context& context;
    const learning::Store& learned;
    std::optional<EvapDoorImpactHistory> lastDoorImpact;
    std::optional<ColdExposure> lastColdExposure;
    std::bitset<switchboard::MaxEvaporators> carryOverReported;
};

/// The whole hour from now until `latest` that has seen the least door traffic in the last four weeks.
Result<QuietHour> SelectLowTrafficDefrostTime(const Context& context, platform::Timestamp latest);

}  // namespace morva::sm::storage::ice
