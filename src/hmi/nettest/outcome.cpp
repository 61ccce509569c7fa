/*
 * Builds the verdicts that probes return and ranks them, so that a step can gather several
 * findings and report just the gravest.
 */
#include "hmi/nettest/outcome.h"

#include <fmt/core.h>

namespace morva::hmi::nettest {

Outcome Passed(std::string code, Values params) {
    return {.Status = Status::Pass, .Code = std::move(code), .Params = std::move(params)};
}

Outcome Skipped(std::string code, std::string detail) {
    return {.Status = Status::Skip, .Code = std::move(code), .Detail = std::move(detail)};
}

Outcome Warning(std::string code, std::string advice, Values params, std::string detail) {
    return {Status::Warn, std::move(code), std::move(advice), std::move(params), std::move(detail)};
}

Outcome Failing(std::string code, std::string advice, Values params, std::string detail) {
    return {Status::Fail, std::move(code), std::move(advice), std::move(params), std::move(detail)};
}

Outcome Worst(const std::vector<Outcome>& outcomes) {
    // Pairs compare by status first, which relies on the enumerators running from mild to severe.
    // Among equals max_element keeps the earliest, so callers list the verdict they prefer first.
    const auto rank = [](const Outcome& outcome) { return std::pair(outcome.Status, !outcome.Code.empty()); };
    return outcomes.empty() ? Outcome{} : *std::ranges::max_element(outcomes, {}, rank);
}

std::string Ms(platform::Duration duration) {
    const double millis = std::chrono::duration<double, std::milli>(duration).count();
    // The precision is chosen before rounding, so 9.96 gives "10.0 ms" while 10.2 gives "10 ms".
    return fmt::format("{:.{}f} ms", millis, millis < 10 ? 1 : 0);
}

void ShowUnlessEmpty(Values& values, const std::string& key, std::string_view text) {
    if (!text.empty()) values[key] = text;
}

}  // namespace morva::hmi::nettest
