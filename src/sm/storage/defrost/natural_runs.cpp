#include "sm/storage/defrost/natural_runs.h"

#include <algorithm>
#include <limits>

#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

/// Without an evaporator there is nothing to wait for.
double coldestEvaporator(const Climate& climate) {
    return climate.LowestEvapTemp().value_or(std::numeric_limits<double>::max());
}

}  // namespace

NaturalTimeRun::NaturalTimeRun(Climate& climate, Plan& plan) : climate(climate), plan(plan) {
    Logf("[storage] Starting defrost cycle ({} minutes)", climate.Program->Defrost.Time);
    climate.AddEvent("defrost.begin", "Natural/Time");
}

bool NaturalTimeRun::Visit(double dt, Visitor& /*visitor*/) {
    const double duration = 60.0 * climate.Program->Defrost.Time;
    elapsed += dt;
    progress = share(elapsed, duration);
    if (elapsed < duration) return false;

    Logf("[storage] Defrost cycle completed (time elapsed)");
    climate.AddEvent("defrost.end", "Natural/Time: Completed");
    plan.MarkIceMelted();
    return true;
}

void NaturalTimeRun::Abort() {
    Logf("[storage] Defrost cycle aborted");
    climate.AddEvent("defrost.end", "Natural/Time: Aborted");
}

NaturalSensorRun::NaturalSensorRun(Climate& climate, Plan& plan)
    : climate(climate), plan(plan), startTemp(coldestEvaporator(climate)) {
    Logf("[storage] Starting defrost cycle (sensor {:.1f}°C)", climate.Program->Defrost.StopAt);
    climate.AddEvent("defrost.begin", "Natural/Sensor");
}

void NaturalSensorRun::Abort() {
    Logf("[storage] Defrost cycle aborted");
    climate.AddEvent("defrost.end", "Natural/Sensor: Aborted");
}

bool NaturalSensorRun::melt(double dt) {
    const dtos::Defrost& settings = climate.Program->Defrost;
    alarm::Store& alarms = climate.Context.Alarms;
    const double maxSeconds = 60.0 * alarms.GetSettings()->DefrostMaxTime;
    const double temp = coldestEvaporator(climate);
    meltSeconds += dt;

    if (temp >= settings.StopAt) {
        alarms.Clear(alarm::Code::DefrostDurationTooLong);
        dripLeft = std::max(1, settings.Time);
        progress = 0;
        plan.MarkIceMelted();
        return false;
    }
    progress = share(startTemp - temp, startTemp - settings.StopAt);
    if (maxSeconds <= 0) return false;
    raiseProgress(meltSeconds / maxSeconds);
    if (meltSeconds < maxSeconds) return false;

    // Air cannot make a coil warmer than the room, so one that has got there is not at fault.
    if (temp < climate.RoomTemp() - 1) alarms.Set(alarm::Code::DefrostDurationTooLong);
    Logf("[storage] Defrost cycle completed (sensor timeout)");
    climate.AddEvent("defrost.end", "Natural/Sensor: Timeout");
    return true;
}

bool NaturalSensorRun::drip(double dt) {
    const double duration = climate.Program->Defrost.Time;
    *dripLeft -= dt;
    progress = share(duration - *dripLeft, duration);
    if (*dripLeft > 0) return false;

    Logf("[storage] Defrost cycle completed (sensor)");
    climate.AddEvent("defrost.end", "Natural/Sensor: Completed");
    return true;
}

}  // namespace morva::sm::storage::defrost
