#pragma once

#include "platform/throttle.h"
#include "sm/storage/defrost/auto_schedule.h"
#include "sm/storage/defrost/plan.h"
#include "utils/lifetime.h"

namespace morva::sm::storage::defrost {

/// Follows the ice between adaptive defrosts: shows its estimate, notices when it has melted by itself, and lets the
/// automatic schedule act on it.
class IceWatch {
public:
    IceWatch(Climate& climate, Plan& plan, Experience& experience);

    /// Evaporators that are found warm have no ice, however long ago the last defrost was.
    void Enter();
    void Visit(double dt);
    void ShowEstimate();
    /// The next estimate is shown in a minute.
    void DefrostEnded() { everyMinute.StartAt(0); }

private:
    bool isWatching() const { return plan.IsAdaptive() && climate.Step != Step::Defrost; }
    bool allEvapsWarm() const;
    void watchNaturalMelt(double dt);

    Climate& climate;
    Plan& plan;
    ice::Estimator& estimator;
    AutoSchedule autoSchedule;
    platform::Throttle everyMinute;
    double warmSeconds = 0;
    utils::Lifetime lifetime;
};

}  // namespace morva::sm::storage::defrost
