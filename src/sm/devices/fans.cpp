/*
 * Works out fan speeds for the current tick and writes them to the visitor. The evaporator fan
 * keeps its speed between ticks to sweep it, while the air curtain is decided afresh each time
 * from the door and the defrost phase.
 */
#include "sm/devices/fans.h"

#include <algorithm>
#include <cmath>

#include "dtos/status.h"

namespace morva::sm::devices {

void Fan::Config(dtos::MinMax idleRange, int coolingSpeed) {
    idle = idleRange;
    cooling = coolingSpeed;
}

void Fan::Visit(double dt, Visitor& visitor) {
    constexpr double secondsPerPercent = 12;
    if (context.Data.CoolingOn.GetBool()) {
        speed = cooling;
    } else {
        // With an idle range of 20 to 50 a sweep takes 30 * 12 = 360 seconds, then drops back to
        // 20. A cooling speed above the range also drops to the minimum once cooling ends.
        speed = std::max<double>(speed, idle.Min) + dt / secondsPerPercent;
        if (speed > idle.Max) speed = idle.Min;
    }
    visitor.FanFixed = speed != 0;
    visitor.FanRegulated = std::round(speed);
}

void AirCurtain::Visit(Visitor& visitor) const {
    if (!config.Active || (config.StopDuringDefrost && defrostIsWarm())) {
        visitor.AirCurtainFanSpeed = 0;
    } else {
        visitor.AirCurtainFanSpeed = context.Data.DoorClosed.GetBool() ? config.FanSpeed.Min : config.FanSpeed.Max;
    }
}

bool AirCurtain::defrostIsWarm() const {
    constexpr int firstHeatedPhase = 2;
    constexpr int lastWarmPhase = 5;
    const auto* defrost = context.Objects.DefrostStatus.Get<dtos::DefrostStatus>();
    // Without a defrost status the curtain keeps running.
    return defrost && defrost->Phase >= firstHeatedPhase && defrost->Phase <= lastWarmPhase;
}

}  // namespace morva::sm::devices
