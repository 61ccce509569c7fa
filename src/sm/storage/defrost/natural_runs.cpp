/*
 * Runs the two defrosts that use no heaters of their own: one lasts a set time, the other melts
 * until the coldest evaporator reaches the stop temperature and then drips. Their steps return
 * true when the defrost is over and false while it goes on. Settings are read anew on each tick,
 * so a changed program acts on a running defrost. The ice counts as melted only when the time has
 * run out or the stop temperature is reached, not after an abort or a sensor timeout.
 */
#include "sm/storage/defrost/natural_runs.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

using Seconds = std::chrono::duration<double>;

// The program's one `time` counts minutes for a defrost by time, and seconds for the drip after one by sensor.

std::chrono::minutes defrostTime(const dtos::Defrost& settings) {
    return std::chrono::minutes(settings.Time);
}

std::chrono::seconds dripTime(const dtos::Defrost& settings) {
    return std::chrono::seconds(settings.Time);
}

/// Zero or less for none.
std::chrono::minutes meltTimeLimit(const dtos::AlarmSettings& settings) {
    return std::chrono::minutes(settings.DefrostMaxTime);
}

/// Without an evaporator there is nothing to wait for.
double coldestEvaporator(const Climate& climate) {
    return climate.LowestEvapTemp().value_or(std::numeric_limits<double>::max());
}

}  // namespace

NaturalTimeRun::NaturalTimeRun(Climate& climate, Plan& plan) : climate(climate), plan(plan) {
    Logf("[storage] Starting defrost cycle ({} minutes)", defrostTime(climate.Program->Defrost).count());
    climate.AddEvent("defrost.begin", "Natural/Time");
}

bool NaturalTimeRun::Visit(double dt, Visitor& /*visitor*/) {
    const std::chrono::minutes duration = defrostTime(climate.Program->Defrost);
    // Adds up tick lengths instead of comparing clock times, so setting the clock does not shift
    // the end.
    elapsed += Seconds(dt);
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

// The starting temperature is kept as the zero point of the progress. From -10°C with a stop at
// 5°C, a coil at -4°C has covered 6 of 15 degrees.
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
    const std::chrono::minutes limit = meltTimeLimit(*alarms.GetSettings());
    const double temp = coldestEvaporator(climate);
    melting += Seconds(dt);

    // Tested before the time limit, so a coil that gets there on the very last tick still counts
    // as melted.
    if (temp >= settings.StopAt) {
        alarms.Clear(alarm::Code::DefrostDurationTooLong);
        // At least one second, so that a drip time of 0 still gives a drip phase that can run down
        // and end the defrost.
        dripLeft = std::max(dripTime(settings), 1s);
        progress = 0;
        plan.MarkIceMelted();
        // False although the melting is done, because the drip is still to come.
        return false;
    }
    progress = share(startTemp - temp, startTemp - settings.StopAt);
    // Without a limit the melting waits for the sensor however long it takes, and the division
    // below is never reached with zero.
    if (limit <= 0min) return false;
    // The quotient of two durations is a plain number: 15 minutes of a limit of 30 give 0.5.
    raiseProgress(melting / limit);
    if (melting < limit) return false;

    // Air cannot make a coil warmer than the room, so one that has got there is not at fault.
    if (temp < climate.RoomTemp() - 1) alarms.Set(alarm::Code::DefrostDurationTooLong);
    Logf("[storage] Defrost cycle completed (sensor timeout)");
    climate.AddEvent("defrost.end", "Natural/Sensor: Timeout");
    return true;
}

// Needs dripLeft, which melt sets on reaching the stop temperature. With 45 s left of 60, the
// progress is 15 of 60.
bool NaturalSensorRun::drip(double dt) {
    const std::chrono::seconds duration = dripTime(climate.Program->Defrost);
    *dripLeft -= Seconds(dt);
    progress = share(duration - *dripLeft, duration);
    if (*dripLeft > 0s) return false;

    Logf("[storage] Defrost cycle completed (sensor)");
    climate.AddEvent("defrost.end", "Natural/Sensor: Completed");
    return true;
}

}  // namespace morva::sm::storage::defrost
