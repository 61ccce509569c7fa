#pragma once

#include <functional>
#include <mutex>
#include <stop_token>

#include "hmi/nettest/outcome.h"
#include "platform/clock.h"

namespace morva::hmi::nettest {

/// The steps of one run as they stand. Each change is passed on, until the run is aborted. Safe to use from any thread.
class Report {
public:
    /// `relay` must not wait.
    Report(bool extended, const platform::Clock& clock, std::stop_token aborted,
           std::function<void(const Step&)> relay);

    /// In the order of the table.
    std::vector<Step> Steps() const;

    /// Returns the moment that the other calls count the step's duration from.
    platform::Time Begin(std::string_view id);
    void Progress(std::string_view id, platform::Time began, Timeline chart);
    void Finish(std::string_view id, platform::Time began, Outcome outcome, Values values,
                std::optional<Timeline> chart = {});

    void Skip(std::string_view id, std::string code, Values params = {});
    /// Every step that has no result yet.
    void SkipRemaining(const std::string& code, const Values& params);

private:
    void emit(std::string_view id, Step step);

    const platform::Clock& clock;
    const std::stop_token aborted;
    const std::function<void(const Step&)> relay;
    mutable std::mutex mutex;
    std::vector<Step> steps;
};

}  // namespace morva::hmi::nettest
