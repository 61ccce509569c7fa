/*
 * Keeps the shown ice estimate and the ice clock in step with the coils. Visit first looks for
 * natural melting, then either refreshes the estimate, once a minute, or gives the automatic
 * schedule its turn. New records also trigger ShowEstimate, through a callback bound to this
 * object's lifetime. Nothing is shown or counted during a defrost, or unless the plan is adaptive.
 */
#include "sm/storage/defrost/ice_watch.h"

#include <algorithm>

#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

constexpr double warmEvapTemp = 2;

}  // namespace

IceWatch::IceWatch(Climate& climate, Plan& plan, Experience& experience)
    : climate(climate),
      plan(plan),
      estimator(experience.Ice),
      autoSchedule(climate, plan, experience),
      everyMinute(climate.Context.Clock, 1min) {
    // The first estimate after a defrost or a change is shown as soon as its records are in, not a minute later.
    estimator.OnRecords(lifetime.Bind([this] { ShowEstimate(); }));
}

void IceWatch::Enter() {
    if (plan.IsAdaptive() && allEvapsWarm()) {
        plan.SetLastToNow();
        Logf("[storage] Entering storage: evaps already warm (>{:.0f}°C), reset ice buildup clock", warmEvapTemp);
    }
    ShowEstimate();
}

void IceWatch::Visit(double dt) {
    watchNaturalMelt(dt);
    if (everyMinute.Due(dt)) {
        ShowEstimate();
    } else {
        autoSchedule.Visit();
    }
}

void IceWatch::ShowEstimate() {
    const ice::IcingPeriod icing = plan.Icing();
    if (!isWatching() || !icing.Since) return;

    const std::optional<ice::IceBuildupEstimate> estimated = estimator.Estimate(*climate.Program, icing);
    // Without an estimate the values shown last stay as they are, until the records arrive or the
    // next minute comes.
    if (!estimated) return;
    const ice::IceBuildupEstimate& estimate = *estimated;
    climate.Data.IceBuildupScore.Set(estimate.Score);
    climate.Data.IceSkipSafe.SetBool(estimate.SkipSafe);
    for (std::size_t i = 0; i < estimate.EvapScores.size(); ++i) {
        climate.Data.Evaporators.at(i).IceBuildupScore.Set(estimate.EvapScores[i]);
    }
}

bool IceWatch::allEvapsWarm() const {
    const auto evaporators = climate.Data.FittedEvaporators();
    // The test for an empty list is needed because all_of is true for no elements, which would
    // pass for warm coils. An implausible reading counts as not warm.
    return !evaporators.empty() && std::ranges::all_of(evaporators, [](const switchboard::Evaporator& evaporator) {
        return evaporator.Temp.Get() >= warmEvapTemp && ice::IsPlausibleEvapTemp(evaporator.Temp.Get());
    });
}

void IceWatch::watchNaturalMelt(double dt) {
    constexpr double meltSeconds = 3600;

    // The hour must be unbroken: after 3599 warm seconds a single cold reading starts the count
    // again from 0.
    warmSeconds = isWatching() && allEvapsWarm() ? warmSeconds + dt : 0;
    if (warmSeconds < meltSeconds) return;
    warmSeconds = 0;
    plan.MarkIceMelted();
    Logf("[storage] Natural melt: all evaps >{:.0f}°C for 1h, reset ice buildup clock", warmEvapTemp);
}

}  // namespace morva::sm::storage::defrost
