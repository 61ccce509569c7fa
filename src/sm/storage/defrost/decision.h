#pragma once

#include <string>

#include "platform/throttle.h"
#include "sm/storage/defrost/adaptive_skip.h"
#include "sm/storage/defrost/experience.h"
#include "sm/storage/defrost/plan.h"
#include "sm/storage/defrost/product_load.h"

namespace morva::sm::storage::defrost {

/// Decides whether a defrost starts now: whether one is due, and whether it is to be skipped or has to wait.
class Decision {
public:
    Decision(Climate& climate, Plan& plan, Experience& experience, bool disabled);

    /// Takes up the counters of the last run.
    void Load();
    /// From now on a defrost waits until the room is at the cold end of its band.
    void Limit() { limited = true; }
    bool IsDisabled() const { return disabled; }

    /// `commanded` is the operator's start. On true the request has been taken off the plan.
    bool ShouldStart(double dt, bool commanded);

private:
    bool detectEmergency();
    /// Skips or postpones a defrost that is not forced, if there is reason to.
    bool holdBack();
    void skipScheduled();
    /// What even a forced defrost has to wait for; empty when nothing.
    std::string blockReason() const;

    Climate& climate;
    Plan& plan;
    ice::Estimator& estimator;
    RecentCooling& cooling;
    AdaptiveSkip skip;
    ProductLoadDelay productLoad;
    platform::Throttle everyTenSeconds;
    const bool disabled;
    bool limited = false;
    /// The records that it rests on were still being read: the decision is taken again on the next tick.
    bool awaitingRecords = false;
};

}  // namespace morva::sm::storage::defrost
