#include "hmi/nettest/report.h"

#include "utils/fault.h"

namespace morva::hmi::nettest {

Report::Report(bool extended, const platform::Clock& clock, std::stop_token aborted,
               std::function<void(const Step&)> relay)
    : clock(clock), aborted(std::move(aborted)), relay(std::move(relay)) {
    for (const StepRow& row : StepTable) {
        if (extended || !row.ExtendedOnly) steps.push_back({std::string(row.ID), std::string(row.Group), "pending"});
    }
}

std::vector<Step> Report::Steps() const {
    const std::scoped_lock lock(mutex);
    return steps;
}

platform::Time Report::Begin(std::string_view id) {
    emit(id, {.Status = "running"});
    return clock.Now();
}

void Report::Progress(std::string_view id, platform::Time began, Timeline chart) {
    emit(id, {.Status = "running", .DurationMs = clock.Since(began) / 1ms, .Timeline = std::move(chart)});
}

void Report::Finish(std::string_view id, platform::Time began, Outcome outcome, Values values,
                    std::optional<Timeline> chart) {
    constexpr std::array names{"pass", "skip", "warn", "fail"};
    emit(id, {.Status = names.at(static_cast<std::size_t>(outcome.Status)),
              .Code = std::move(outcome.Code),
              .Advice = std::move(outcome.Advice),
              .Params = std::move(outcome.Params),
              .Detail = std::move(outcome.Detail),
              .Values = std::move(values),
              .DurationMs = clock.Since(began) / 1ms,
              .Retried = outcome.Retried,
              .Timeline = std::move(chart)});
}

void Report::Skip(std::string_view id, std::string code, Values params) {
    emit(id, {.Status = "skip", .Code = std::move(code), .Params = std::move(params)});
}

void Report::SkipRemaining(const std::string& code, const Values& params) {
    for (const Step& step : Steps()) {
        if (step.Status == "pending" || step.Status == "running") Skip(step.ID, code, params);
    }
}

void Report::emit(std::string_view id, Step step) {
    if (aborted.stop_requested()) return;
    const std::scoped_lock lock(mutex);
    const auto kept = std::ranges::find(steps, id, &Step::ID);
    utils::Assert(kept != steps.end(), "the run has no step {}", id);
    step.ID = kept->ID;
    step.Group = kept->Group;
    relay(step);
    *kept = std::move(step);
}

}  // namespace morva::hmi::nettest
