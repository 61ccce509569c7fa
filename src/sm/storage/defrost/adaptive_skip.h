#pragma once

#include "sm/storage/defrost/plan.h"

namespace morva::sm::storage::defrost {

/// Leaves a scheduled defrost out while the evaporators are nearly clear, but only a few times in a row: the estimate
/// may be wrong.
class AdaptiveSkip {
public:
    AdaptiveSkip(Climate& climate, ice::Estimator& estimator) : climate(climate), estimator(estimator) {}

    void Load();
    /// Whether to skip the defrost that is due. Counts and reports the skip.
    bool Check(const ice::IcingPeriod& icing);
    void DefrostStarted();

private:
    void warnNearLimit(const ice::IceBuildupEstimate& estimate);
    void countSkip(const ice::IceBuildupEstimate& estimate);
    /// Empty for the usual one: there is enough ice.
    std::string reasonToProceed(const ice::IcingPeriod& icing, const ice::IceBuildupEstimate& estimate) const;

    Climate& climate;
    ice::Estimator& estimator;
    int consecutiveSkips = 0;
    bool approachingLimitWarned = false;
};

}  // namespace morva::sm::storage::defrost
