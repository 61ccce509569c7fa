/*
 * Chooses the evaporator fan's speed on each visit: an override comes first, then a defrost, then
 * chooseSpeed(), which goes from cooling through the run-on to the idle speed. Disturbances and
 * idle time are passed on to Idle on the way.
 */
#include "sm/storage/fan.h"

#include <cmath>

namespace morva::sm::storage {

void RequestFan(Visitor& visitor, double speed) {
    visitor.FanRegulated = std::round(speed);
    visitor.FanFixed = visitor.FanRegulated != 0;
}

void FanController::Config(const dtos::StorageProgram& program, bool learn) {
    coolingSpeed = program.FanSpeedCooling;
    Idle.Config(program.FanSpeedIdle, learn);
}

void FanController::Visit(double dt, Visitor& visitor, bool runOn) {
    const bool defrosting = !context.Objects.DefrostStatus.IsNil();
    if (defrosting || !context.Data.DoorClosed.GetBool()) Idle.Disturbed();

    if (SpeedOverride) {
        visitor.FanRegulated = std::round(*SpeedOverride);
        visitor.FanFixed = *SpeedOverride != 0;
    } else {
        Idle.CountUndisturbed(dt);
        Speed = chooseSpeed(dt, visitor.RequestCooling, runOn);
        // chooseSpeed() has run all the same, so its run-on and idle counts go on through a
        // defrost.
        if (defrosting) Speed = coolingSpeed;
        RequestFan(visitor, Speed);
    }
    prevCoolingOn = context.Data.CoolingOn.GetBool();
}

double FanController::chooseSpeed(double dt, bool coolingRequested, bool runOn) {
    if (coolingRequested) {
        if (!prevCoolingOn) Idle.CoolingStarted();
        // Refilled on each cooling tick, and counted down only after the minimum run time: at dt =
        // 1 the fan keeps its cooling speed for 20 more visits.
        if (runOn) runOnSeconds = 20;
        return coolingSpeed;
    }
    if (!cooler.IsPastMinRunTime()) return coolingSpeed;
    if (runOnSeconds > 0) {
        runOnSeconds -= dt;
        return coolingSpeed;
    }
    Idle.CountIdle(dt);
    return Idle.Speed();
}

}  // namespace morva::sm::storage
