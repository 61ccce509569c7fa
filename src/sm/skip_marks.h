#pragma once

#include <memory>

#include "sm/shared/context.h"

namespace morva::sm {

/// Takes a day's skip mark off the simple schedule once that day has ended, so that a marked day is skipped once and
/// the next week's runs again. Owned by the dispatcher.
class SkipMarks {
public:
    explicit SkipMarks(const Context& context) : context(context) {}

    /// Counts the days from today.
    void Start() { lastWeekday = context.Clock.Local().Weekday(); }
    /// Once a tick.
    void Follow();
    /// Whether this is the schedule as Follow has last saved it. Using up yesterday's mark at midnight must not start
    /// the night's run over.
    bool SavedHere(const std::shared_ptr<const dtos::SimpleSchedule>& schedule) const { return schedule == saved; }

private:
    const Context& context;
    int lastWeekday = 0;
    std::shared_ptr<const dtos::SimpleSchedule> saved;
};

}  // namespace morva::sm
