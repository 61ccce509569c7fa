#pragma once

#include "sm/storage/defrost/plan.h"

namespace morva::sm::storage::defrost {

/// Leaves a scheduled defrost out while the evaporators are nearly clear, but only a few times in a row: the estimate
/// may be wrong.
class AdaptiveSkip {
public:
    explicit AdaptiveSkip(Climate& climate) : climate(climate) {}

    void Load();
    /// Whether to skip the defrost that is due, with the ice as `estimated`. Counts and reports the skip.
    bool Check(const ice::IcingPeriod& icing, const ice::IceBuildupEstimate& estimated);
    void DefrostStarted();

private:
    void warnNearLimit(const ice::IceBuildupEstimate& estimate);
    void countSkip(const ice::IceBuildupEstimate& estimate);
    /// Empty for the usual one: there is enough ice.
    std::string reasonToProceed(const ice::IcingPeriod& icing, const ice::IceBuildupEstimate& estimate) const;

    Climate& climate;
    int consecutiveSkips = 0;
    bool approachingLimitWarned = false;
};

}  // namespace morva::sm::storage::defrost
