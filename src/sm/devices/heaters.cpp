/*
 * Drives both heaters through a slow on/off cycle: each tick a controller works out its
 * percentage, and the pulse turns that into a switch state from its own timer.
 */
#include "sm/devices/heaters.h"

#include <algorithm>

namespace morva::sm::devices {

bool SlowPulse::Step(double dt, double percent) {
    timer += dt;
    if (timer >= period) timer = 0;
    // With a period of 300 and 20 percent it is on while the timer is below 60. The percentage is
    // read on every tick, so a change takes effect within the running period.
    return timer < percent * period / 100;
}

void FloorHeater::Visit(double dt, Visitor& visitor) {
    constexpr double boostFactor = 1.5;
    const bool boost = context.Data.Setpoints.Proofing.HeatBoost.GetBool();
    const double percent = std::clamp(intensity * (boost ? boostFactor : 1), 0.0, 100.0);
    context.Data.EffectiveFloorHeatIntensity.Set(percent);
    visitor.FloorHeat = pulse.Step(dt, percent);
}

void DoorFrameHeater::Visit(double dt, Visitor& visitor) {
    constexpr auto needAt = utils::LinaerClamped(0, 0, -12, 1);
    visitor.DoorFrameHeat = pulse.Step(dt, needAt(context.Data.T.Get()) * heatPercentage);
}

}  // namespace morva::sm::devices
