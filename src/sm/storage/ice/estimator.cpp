/*
 * Scores the ice from records that are read in the background, and holds such scores against the
 * melting times of a finished defrost. Estimate() answers from `held` and orders a read when that
 * is old or answers another question; read() works on the reads pool, and take() receives the
 * result through the dispatcher. One read runs at a time: `wanted` and `recording` remember what
 * is still to be answered, and take() orders the next read for them.
 */
#include "sm/storage/ice/estimator.h"

#include <algorithm>

#include "utils/fault.h"
#include "utils/log.h"

namespace morva::sm::storage::ice {
namespace {

/// Records this young are fresh enough for a score that rests on weeks of them.
constexpr auto freshFor = 30s;

// A score of 100 keeps a defrost from being skipped on missing data. It sets no scores per
// evaporator, so record() stores no sample from it.
IceBuildupEstimate unsafeToSkip(std::string_view series, const Error& error, double hours) {
    Logf("[storage] Error getting {} activity: {}. Assuming unsafe to skip.", series, error);
    return {.Score = 100, .Hours = hours};
}

}  // namespace

std::optional<IceBuildupEstimate> Estimator::Estimate(const dtos::StorageProgram& program, const IcingPeriod& period) {
    const Question question = ask(period.Since);
    wanted = question;
    const bool answered = held && held->Asked.Holds(question);
    // Old records that still match give an answer while newer ones are read; records for another
    // question give none.
    if (!answered || context.Clock.Since(held->AskedAt) >= freshFor) read(question);
    if (!answered) return std::nullopt;
    return score(program, period, *held);
}

void Estimator::RecordPredictionAccuracy(const dtos::StorageProgram& program, const IcingPeriod& period,
                                         std::span<const double> completionSeconds) {
    if (recording) Logf("[storage] Prediction accuracy of the previous defrost not recorded: its records were late");
    recording = Recording{program, period, {completionSeconds.begin(), completionSeconds.end()}};
    read(ask(period.Since));
}

void Estimator::Clear(int evaporatorCount) {
    for (int i = 0; i < evaporatorCount; ++i) std::ignore = context.Persist.Delete(PredictionKey(i));
    std::ignore = context.Persist.Delete(DoorImpactKey);
    lastDoorImpact.reset();
    // Sets apart everything that was asked for before the clearing, a read under way included.
    ++generation;
}

Question Estimator::ask(const std::optional<platform::Timestamp>& since) const {
    return {.Since = since,
            .Count = std::max(1, context.Data.NumEvaps),
            .Mode = context.Mode(),
            .WallLead = WallLead(context.Clock),
            .Generation = generation};
}

void Estimator::read(const Question& question) {
    // A question turned away here is not lost: take() looks at `recording` and `wanted` again when
    // the running read ends.
    if (reading) return;
    reading = question;
    const Reading order{.Asked = question,
                        .Until = context.Clock.Wall(),
                        .DoorImpact = lastDoorImpact,
                        .ColdExposure = !isColdExposureCurrent(question)};
    const platform::Time askedAt = context.Clock.Now();
    auto taken = lifetime.Bind([this](IcingRecords& records) { take(std::move(records)); });
    reads.Post([&persist = context.Persist, &dispatcher = dispatcher, order, askedAt, taken]() mutable {
        IcingRecords records{.Asked = order.Asked, .Door = Activity(), .Cooling = Activity()};
        // Whatever goes wrong, the answer has to come: the next question waits for it.
        if (const Result<> ran = utils::Guard("storage", [&] { records = ReadIcingRecords(persist, order); }); !ran) {
            // One failed series is enough: score() then returns 100 before it uses the other
            // records.
            records.Door = Fail(ran.error());
        }
        // Set only now, since the assignment above replaces the whole struct. The age thus counts
        // from the asking, not from the arrival.
        records.AskedAt = askedAt;
        dispatcher.Post([taken, records = std::move(records)]() mutable { taken(records); });
    });
}

void Estimator::take(IcingRecords records) {
    // Cleared first, or the read() calls below would return at once.
    reading.reset();
    // The records' own Since goes into the comparison, so a newer defrost does not void them: a
    // waiting recording needs the period from before it.
    if (records.Asked.Holds(ask(records.Asked.Since))) {
        if (records.DoorImpactAnalysed && records.DoorImpact) {
            std::ignore = context.Persist.Set(DoorImpactKey, *records.DoorImpact);
        }
        lastDoorImpact = records.DoorImpact;
        // ColdExposure has three states. Values are kept for later reads, an error is left for the
        // fallback in coldExposure(), and absent means that it was not ordered, so the last points
        // stand in if they still fit. After this it is no longer absent, which coldExposure()
        // relies on.
        if (records.ColdExposure && *records.ColdExposure) {
            lastColdExposure = {*records.Asked.Since, records.AskedAt, **records.ColdExposure};
        } else if (!records.ColdExposure) {
            const auto& last = lastColdExposure;
            records.ColdExposure =
                last && last->Since == records.Asked.Since && std::ssize(last->Points) == records.Asked.Count
                    ? Result<std::vector<double>>(last->Points)
                    : Fail("not analysed");
        }
        held = std::move(records);
        // `held` has to be in place first, as it is what gets scored. The recording is emptied
        // with the call, so that one defrost is recorded once.
        if (recording && recording->Period.Since == held->Asked.Since) record(*std::exchange(recording, {}), *held);
        if (onRecords) onRecords();
    }

    // A defrost, another evaporator count, a mode change or a step of the clock may have come while they were read.
    if (recording) {
        // The recording goes first; the take() that serves it then turns to `wanted`.
        read(ask(recording->Period.Since));
    } else if (wanted) {
        const Question question = ask(wanted->Since);
        if (!held || !held->Asked.Holds(question)) read(question);
    }
}

// One analysis serves many reads: it is reused for 15 minutes, as long as the last defrost and the
// evaporator count stay the same.
bool Estimator::isColdExposureCurrent(const Question& question) const {
    const auto& last = lastColdExposure;
    return last && last->Since == question.Since && std::ssize(last->Points) == question.Count &&
           context.Clock.Since(last->ComputedAt) < 15min;
}

IceBuildupEstimate Estimator::score(const dtos::StorageProgram& program, const IcingPeriod& period,
                                    const IcingRecords& records) {
    if (!records.Door) return unsafeToSkip("door", records.Door.error(), period.Hours);
    if (!records.Cooling) return unsafeToSkip("cooling", records.Cooling.error(), period.Hours);
    const std::vector<double> cold = coldExposure(period, records);

    Evidence evidence{.Hours = period.Hours, .Door = *records.Door, .Cooling = *records.Cooling};
    for (int i = 0; i < records.Asked.Count; ++i) {
        evidence.Evaporators.push_back({.DoorImpact = records.DoorImpact ? records.DoorImpact->DoorImpact.at(i) : 1,
                                        .ColdExposure = cold.at(i),
                                        .Adjustment = records.Predictions.at(i).Adjustment,
                                        .History = records.Histories.at(i)});
        reportCarryOver(i, evidence.Evaporators.back().History);
    }
    return ScoreIceBuildup(evidence, program);
}

std::vector<double> Estimator::coldExposure(const IcingPeriod& period, const IcingRecords& records) const {
    const Result<std::vector<double>>& analysed = records.ColdExposure.value();
    if (analysed) return *analysed;

    Logf("[storage] Error calculating historical evap cold exposure: {}. Using fallback.", analysed.error());
    std::vector<double> points;
    for (int i = 0; i < records.Asked.Count; ++i) {
        const double temp = context.Data.Evaporators.at(i).Temp.Get();
        // Half a point per hour and degree below ColdEvapTemp: 8 h at 5 °C below it give 20. The
        // present temperature stands for the whole period, and an implausible reading gives 0.
        points.push_back(IsPlausibleEvapTemp(temp) ? 0.5 * period.Hours * std::max(0.0, ColdEvapTemp - temp) : 0);
    }
    return points;
}

void Estimator::record(const Recording& recording, const IcingRecords& records) {
    const std::vector<double> predicted = score(recording.Program, recording.Period, records).EvapScores;
    const std::string now = context.Clock.LocalZone().Format("%Y-%m-%dT%H:%M:%E*S%Ez", context.Clock.Wall());
    const std::span<const double> completionSeconds = recording.CompletionSeconds;
    for (int i = 0; i < std::min(std::ssize(predicted), std::ssize(completionSeconds)); ++i) {
        // An evaporator without a melting time gives no sample.
        if (completionSeconds[i] <= 0) continue;
        PredictionHistory history = LoadPredictionHistory(context.Persist, i);
        history.Record(i, predicted[i], completionSeconds[i], now);
        std::ignore = context.Persist.Set(PredictionKey(i), history);
    }
    // The records read so far hold the calibration from before.
    ++generation;
}

void Estimator::reportCarryOver(int evaporator, const learning::DefrostHistory& history) {
    const std::optional<CarryOver> left = CarriedOver(history);
    // Each scoring comes through here, so the evaporator's bit limits this to one line until the
    // carry-over is gone.
    if (left && !carryOverReported.test(evaporator)) {
        Logf(
            "[storage/EV{}] Carry-over ice from incomplete defrost: peak={:.1f}°C, residual={:.0f}%, "
            "carry-over={:.1f} pts",
            evaporator + 1, left->Peak, 100 * left->Residual, left->Points);
    }
    carryOverReported.set(evaporator, left.has_value());
}

}  // namespace morva::sm::storage::ice
