#pragma once

#include <bitset>
#include <optional>
#include <span>
#include <vector>

#include "dispatch/executor.h"
#include "sm/shared/context.h"
#include "sm/storage/ice/calibration.h"
#include "sm/storage/ice/records.h"
#include "sm/storage/ice/score.h"
#include "utils/lifetime.h"

namespace morva::sm::storage::ice {

/// The time in which the ice has grown.
struct IcingPeriod {
    /// The last defrost; empty when it is unknown.
    std::optional<platform::Timestamp> Since;
    double Hours = 0;
};

/// Scores the ice from the records of past weeks, which it has read on the reads pool. Each question is answered from
/// the records last read for it, and asks for fresher ones; until the first have come in there is no answer. Owned by
/// the dispatcher.
class Estimator {
public:
    Estimator(const Context& context, dispatch::Executor& dispatcher, dispatch::Executor& reads)
        : context(context), dispatcher(dispatcher), reads(reads) {}

    /// Without its records it says 100 %, so that no defrost is left out. Empty while they are being read.
    std::optional<IceBuildupEstimate> Estimate(const dtos::StorageProgram& program, const IcingPeriod& period);

    /// Holds the estimate for `period` against the time that each evaporator then took to defrost, once the records of
    /// the period have been read.
    void RecordPredictionAccuracy(const dtos::StorageProgram& program, const IcingPeriod& period,
                                  std::span<const double> completionSeconds);

    /// Forgets the calibration and the door's impact.
    void Clear(int evaporatorCount);

    /// Called on the dispatcher whenever records for an estimate have come in.
    void OnRecords(dispatch::Job job) { onRecords = std::move(job); }

private:
    struct ColdExposure {
        platform::Timestamp Since;
        platform::Time ComputedAt;
        std::vector<double> Points;
    };
    struct Recording {
        dtos::StorageProgram Program;
        IcingPeriod Period;
        std::vector<double> CompletionSeconds;
    };

    Question ask(const std::optional<platform::Timestamp>& since) const;
    void read(const Question& question);
    void take(IcingRecords records);
    bool isColdExposureCurrent(const Question& question) const;

    IceBuildupEstimate score(const dtos::StorageProgram& program, const IcingPeriod& period,
                             const IcingRecords& records);
    std::vector<double> coldExposure(const IcingPeriod& period, const IcingRecords& records) const;
    void record(const Recording& recording, const IcingRecords& records);
    void reportCarryOver(int evaporator, const learning::DefrostHistory& history);

    const Context& context;
    dispatch::Executor& dispatcher;
    dispatch::Executor& reads;
    dispatch::Job onRecords;

    /// What is being read; one question at a time.
    std::optional<Question> reading;
    /// What the last estimate was asked for, asked again when the records read for it have come too late.
    std::optional<Question> wanted;
    std::optional<IcingRecords> held;
    std::optional<Recording> recording;
    int generation = 0;

    std::optional<EvapDoorImpactHistory> lastDoorImpact;
    std::optional<ColdExposure> lastColdExposure;
    std::bitset<switchboard::MaxEvaporators> carryOverReported;
    utils::Lifetime lifetime;
};

}  // namespace morva::sm::storage::ice
