/*
 * Runs a small state machine around the air cycle, with one current step and one timer. Air that
 * is too warm leads through a pause, cooling and a fan run-on, during which the air cycle is not
 * visited. Air that is too humid leads to drying, during which it is. Both paths end in the air
 * cycle, and the compressor is only ever requested through the visitor.
 */
#include "sm/proofing/rc_variant.h"

#include <algorithm>
#include <cmath>

#include "dtos/status.h"
#include "utils/log.h"

namespace morva::sm::proofing {
namespace {

/// Between heat and cold, in either direction.
constexpr double changeOverSeconds = 10;
/// What "sys.dehumidify" shows when drying ends at a humidity instead of after a time.
constexpr double untilDry = -1;

}  // namespace

void RcVariant::Reset() {
    // Drying has its own way out because its displayed time must be cleared too.
    if (step == Step::Dehumidify) return stopDehumidify("reset");
    if (step != Step::AirCycle) Logf("[sm/proofing] Leaving RC step {}", static_cast<int>(step));
    enter(Step::AirCycle);
}

// A step that hands over within the tick is followed by the next one with no time left, so the
// tick is not counted twice.
void RcVariant::Visit(double dt, const Targets& targets, Visitor& visitor) {
    while (runStep(dt, targets, visitor)) dt = 0;
}

bool RcVariant::runStep(double dt, const Targets& targets, Visitor& visitor) {
    switch (step) {
        case Step::AirCycle:
            air.Visit(dt, targets.EffectiveTSet, targets.HSet, visitor);
            return leaveAirCycle(targets, visitor);
        case Step::BeginCooling:
            context.Objects.AirCycleStatus.Set(dtos::AirCycleStatus{.Cooling = true});
            // The pause starts counting on the next tick. Until it ends, this class asks for
            // neither heat nor cold.
            enter(Step::PauseBeforeCooling, changeOverSeconds);
            break;
        case Step::PauseBeforeCooling:
            timer -= dt;
            if (timer > 0) break;
            enter(Step::Cooling);
            return true;
        case Step::Cooling:
            cool(targets, visitor);
            break;
        case Step::FanRunOn:
            return runFanOn(dt, visitor);
        case Step::Dehumidify:
            dehumidify(dt, targets, visitor);
            break;
    }
    return false;
}

bool RcVariant::leaveAirCycle(const Targets& targets, Visitor& visitor) {
    const dtos::ProofingProgram& program = *programs.Proofing;
    // Compares with the final set point, not the ramped one. With a set point of 28 and a start
    // hysteresis of 2, cooling is due above 30.
    const bool tooWarm = programs.Cooling && context.Data.T.Get() > targets.TSet + program.HysteresisCooling.Start;
    const bool tooHumid =
        programs.Dehumidity && context.Data.HReal.Get() > targets.HSet + program.HysteresisDehumidification.Start;
    if (!tooWarm && !tooHumid) return false;

    // Drying wins when the air is both too warm and too humid.
    const dtos::StorageProgram& compressor = tooHumid ? *programs.Dehumidity : *programs.Cooling;
    const int delay = tooHumid ? std::max(program.DehumidCycleTime, compressor.DelayStartCompressor)
                               : compressor.DelayStartCompressor;
    // The delay must be configured before the cooler is asked whether it is still waiting. While
    // it is, the air cycle carries on and the conditions are checked afresh each tick.
    devices.Cooler.Config({.Delay = static_cast<double>(delay), .MinTime = compressor.MinTimeCompressor});
    if (devices.Cooler.IsDelayed()) {
        // The request lets the cooler show when it will start.
        visitor.RequestCooling = true;
        return false;
    }

    if (tooHumid) {
        beginDehumidify(targets);
    } else {
        // The air cycle has already run in this tick, so its requests for steam and heat are
        // withdrawn before the change to cold.
        visitor.RequestSteam = false;
        visitor.Heat = false;
        enter(Step::BeginCooling);
    }
    return true;
}

void RcVariant::cool(const Targets& targets, Visitor& visitor) {
    runCoolingFan(visitor);
    if (context.Data.T.Get() > targets.TSet + programs.Proofing->HysteresisCooling.Stop) {
        visitor.RequestCooling = true;
    } else if (devices.Cooler.IsPastMinRunTime()) {
        // Once the room is cool enough the request is dropped, but the step lasts until the cooler
        // has run for its minimum time.
        enter(Step::FanRunOn, changeOverSeconds);
    }
}

bool RcVariant::runFanOn(double dt, Visitor& visitor) {
    runCoolingFan(visitor);
    timer -= dt;
    if (timer > 0) return false;
    // The air cycle has not been visited since cooling began, so its cycle and controllers start
    // afresh instead of resuming from old values.
    air.RestartCycle();
    air.ResetPIDs();
    enter(Step::AirCycle);
    return true;
}

void RcVariant::runCoolingFan(Visitor& visitor) const {
    visitor.FanFixed = true;
    visitor.FanRegulated = programs.Proofing->FanSpeedCooling;
}

void RcVariant::beginDehumidify(const Targets& targets) {
    const dtos::ProofingProgram& program = *programs.Proofing;
    enter(Step::Dehumidify, program.CoolingOpeningTime);
    if (program.CoolingOpeningTime != 0) {
        Logf("[sm/proofing] Start dehumidify for {} seconds", program.CoolingOpeningTime);
    } else {
        Logf("[sm/proofing] Start dehumidify until {:.0f}% reached",
             targets.HSet + program.HysteresisDehumidification.Stop);
    }
}

void RcVariant::dehumidify(double dt, const Targets& targets, Visitor& visitor) {
    const dtos::ProofingProgram& program = *programs.Proofing;
    air.Visit(dt, targets.EffectiveTSet, targets.HSet, visitor);

    const bool dry = context.Data.HReal.Get() <= targets.HSet + program.HysteresisDehumidification.Stop;
    // Reaching the humidity ends timed drying early as well, but only after the cooler's minimum
    // run time. The time limit below does not wait for that.
    if (dry && devices.Cooler.IsPastMinRunTime()) return stopDehumidify("stop SP reached");

    const bool timed = program.CoolingOpeningTime != 0;
    timer -= dt;
    if (timed && timer <= 0) return stopDehumidify("time reached");

    // Rounding up keeps the display from reading 0, the value for no drying, while some time is
    // left: 0.4 s shows as 1.
    context.Data.Dehumidify.Set(timed ? std::ceil(timer) : untilDry);
    visitor.RequestCooling = true;
    visitor.RequestSteam = false;
}

void RcVariant::stopDehumidify(std::string_view reason) {
    Logf("[sm/proofing] Stopping dehumidify: {}", reason);
    context.Data.Dehumidify.Set(0);
    enter(Step::AirCycle);
}

void RcVariant::enter(Step next, double seconds) {
    step = next;
    // Overwritten on each change, so that no time left from one step carries over into the next.
    timer = seconds;
}

}  // namespace morva::sm::proofing
