#pragma once

#include <string>

#include "sm/storage/defrost/experience.h"
#include "sm/storage/defrost/plan.h"

namespace morva::sm::storage::defrost {

/// Decides at the top of each hour, by the ice, whether to defrost now, in a quiet hour soon, or not yet.
class AutoSchedule {
public:
    AutoSchedule(Climate& climate, Plan& plan, Experience& experience)
        : climate(climate), plan(plan), experience(experience) {}

    void Visit();

private:
    // Each is false while the records that it rests on are being read; the hour is then evaluated again.
    bool evaluate();
    void evaluateWithinGap(double hours);
    bool evaluateBelowThreshold(double score, double threshold, platform::Timestamp latest);
    bool evaluateAboveThreshold(platform::Timestamp latest);

    bool isLater(const ice::QuietHour& quiet) const;
    std::string timeText(const ice::QuietHour& quiet) const;
    void scheduleAt(platform::Timestamp at, const std::string& text);
    void triggerNow(std::string_view text);
    /// Records the event unless it was also the last hour's.
    void announce(const std::string& text);

    Climate& climate;
    Plan& plan;
    Experience& experience;
    platform::Timestamp lastHourChecked;
    std::string lastAnnounced;
};

}  // namespace morva::sm::storage::defrost
