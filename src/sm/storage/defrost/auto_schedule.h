#pragma once

#include <string>

#include "sm/storage/defrost/plan.h"

namespace morva::sm::storage::defrost {

/// Decides at the top of each hour, by the ice, whether to defrost now, in a quiet hour soon, or not yet.
class AutoSchedule {
public:
    AutoSchedule(Climate& climate, Plan& plan, ice::Estimator& estimator)
        : climate(climate), plan(plan), estimator(estimator) {}

    void Visit();

private:
    void evaluate();
    void evaluateWithinGap(double hours);
    void evaluateBelowThreshold(double score, double threshold, platform::Timestamp latest);
    void evaluateAboveThreshold(platform::Timestamp latest);

    bool isLater(const ice::QuietHour& quiet) const;
    std::string timeText(const ice::QuietHour& quiet) const;
    void scheduleAt(platform::Timestamp at, const std::string& text);
    void triggerNow(std::string_view text);
    /// Records the event unless it was also the last hour's.
    void announce(const std::string& text);

    Climate& climate;
    Plan& plan;
    ice::Estimator& estimator;
    platform::Timestamp lastHourChecked;
    std::string lastAnnounced;
};

}  // namespace morva::sm::storage::defrost
