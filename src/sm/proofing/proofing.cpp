/*
 * Turns a proofing program and its set points into requests on the visitor, once per visit. The
 * set point is ramped first, then passed to the compressor variant if the program's type has one,
 * else straight to the air cycle. The variant holds a reference to the same set of programs, so a
 * replaced program reaches it without a rebuild. Fan, steam and published values are settled
 * around that step, and their order matters.
 */
#include "sm/proofing/proofing.h"

#include <algorithm>

#include "sm/shared/formulas.h"
#include "utils/log.h"

namespace morva::sm::proofing {
namespace {

/// The ramp climbs this far, in K, in one look-ahead.
constexpr double rampPerLookahead = 40;
/// The ramp waits for heaters that work harder than this.
constexpr double rampPauseDemand = 0.7;

// In K below the set point.
constexpr double offerBoostBelow = 5;
// The gap between the two limits keeps the offer from flickering. With a set point of 30 the boost
// is offered below 25 and withdrawn from 28 upwards; in between, the flags stay as they are.
constexpr double endBoostBelow = 2;

}  // namespace

Controller::Controller(const Context& context, Devices& devices, Options options)
    : context(context),
      devices(devices),
      lightOn(options.Light.value_or(true)),
      minSteamTemp(options.MinSteamTemp),
      air(context, devices,
          {.EnableHeat = true,
           .EnableSteam = true,
           .MinSteamTemp = options.MinSteamTemp,
           .Slot = options.Slot,
           .Predictive = options.Predictive}),
      fan(context),
      yelt(context) {
    // This comes first because configureDevices reads the programs that it stores. The program
    // must not be null here.
    takeProgram(std::move(options.Program));
    configureDevices();
}

void Controller::Entering() {
    if (rc) rc->Reset();
    ramp.reset();
    // This is still the value shown for whatever ran before: publishSetpoints leaves it alone
    // while the ramp is empty. The first visit starts the ramp from it.
    rampFrom = context.Data.EffectiveTSet.Get();
}

void Controller::Leaving() {
    if (rc) rc->Reset();
    // The generator would otherwise go on holding this program's humidity for whatever comes next.
    devices.ExtSteam.Config(nullptr);
}

void Controller::ReplaceConfig(const Program& old, const Program& next) {
    bool replaced = false;
    // One storage program may serve both cooling and drying, so the loop does not stop at the
    // first match.
    for (auto* held : {&programs.Cooling, &programs.Dehumidity}) {
        if (!IsSame(old, *held)) continue;
        *held = As<dtos::StorageProgram>(next);
        replaced = true;
    }
    if (IsSame(old, programs.Proofing)) {
        takeProgram(As<dtos::ProofingProgram>(next));
        replaced = true;
    }
    if (replaced && programs.Proofing) configureDevices();
}

void Controller::takeProgram(std::shared_ptr<const dtos::ProofingProgram> next) {
    const auto previous = std::exchange(programs.Proofing, next);
    air.SetConfig(next);
    if (!next) return;
    // An edit that keeps the type keeps the variant with its step and timer. The choice has to
    // precede the lines below, which allow cooling and drying only if there is a variant.
    if (!previous || previous->Type != next->Type) chooseVariant(next->Type);

    const bool cools = rc && next->AllowCooling;
    const bool dries = rc && next->EnableDehumidification;
    air.AllowCooling(cools);
    programs.Cooling = cools ? findStorageProgram(next->CoolingProgram, "cooling") : nullptr;
    programs.Dehumidity = dries ? findStorageProgram(next->CoolingSettingsProgram, "dehumidify") : nullptr;

    if (next->Setpoints.Fixed) Setpoints(next->Setpoints.T, next->Setpoints.H);
    context.Data.Setpoints.Fixed.SetBool(IsLocked(next->Setpoints));
    // At least one second, because the ramp's rate is divided by it.
    lookaheadSeconds = std::max(PidHeatLookaheadSeconds(PidHeatOrDefault(next->PidHeat)), 1.0);
    devices.ExtSteam.SetMinSteamTemp(minSteamTemp);
    fan.Config(next->FanSpeedIdle, next->FanSpeedCooling);
    yelt.Config(next);
}

void Controller::chooseVariant(const std::string& type) {
    // Resetting before the variant is destroyed clears the drying time that it may still be
    // showing.
    if (rc) rc->Reset();
    rc.reset();
    if (type == "RC") rc.emplace(context, devices, air, programs);
    Logf("[proofing] Using proofing.{} for type {}", rc ? "rcVariant" : "baseVariant", utils::Quote(type));
}

std::shared_ptr<const dtos::StorageProgram> Controller::findStorageProgram(const std::string& slot,
                                                                           std::string_view purpose) const {
    auto found = context.Main.GetProgram<dtos::StorageProgram>(slot);
    if (!found) {
        Logf("[sm/proofing] WARNING: {0} storage program {1} not found, {0} disabled", purpose, utils::Quote(slot));
    }
    return found;
}

void Controller::configureDevices() {
    devices.Light.Config({.AlwaysOn = lightOn});
    devices.Door.Config({.BeepAfter = programs.Proofing->DoorBeepAfter,
                         .DelayStopCooler = programs.Cooling ? programs.Cooling->FreezerDelayStop : 0});
    devices.DoorFrameHeater.Config(0);
    devices.FloorHeater.Config(utils::ToInt(programs.Proofing->FloorHeatIntensity));
}

void Controller::Setpoints(double t, double h) {
    tset = t;
    hset = LimitHumidity(h, context.Config.General()->Proofing.HumidityRange);
    publishSetpoints();
}

void Controller::Visit(double dt, Visitor& visitor) {
    if (!programs.Proofing) return;
    const dtos::ProofingProgram& program = *programs.Proofing;
    // Only unlocked manual proofing follows the table on each visit. Otherwise the values last
    // given to Setpoints stay in force.
    if (context.Mode() == Mode::Proofing && !IsLocked(program.Setpoints)) {
        tset = context.Data.Setpoints.Proofing.TSet.Get();
        hset =
            LimitHumidity(context.Data.Setpoints.Proofing.HSet.Get(), context.Config.General()->Proofing.HumidityRange);
    }
    visitor.UV = program.UVLight;
    visitor.RunWhileDoorOpen = devices.Door.OpenTime() < program.DoorDelayStop;
    fan.Visit(dt, visitor);
    // Runs before the ramp, so that a boost withdrawn here no longer lifts the ramp in this visit.
    offerHeatBoost();
    devices.ExtSteam.SetPoint(hset);

    advanceRamp(dt);
    project();
    if (rc) {
        rc->Visit(dt, {.TSet = tset, .EffectiveTSet = *ramp, .HSet = hset}, visitor);
    } else {
        air.Visit(dt, *ramp, hset, visitor);
    }
    // Elements in still air overheat.
    if (visitor.Heat) visitor.FanRegulated = std::max<double>(visitor.FanRegulated, program.MinFanSpeedWhileHeating);

    yelt.Visit(dt, visitor);
    publishSetpoints();
}

void Controller::offerHeatBoost() const {
    auto& values = context.Data.Setpoints.Proofing;
    const double below = tset - context.Data.T.Get();
    if (below > offerBoostBelow && programs.Proofing->AllowHeatBoost) {
        values.AllowHeatBoost.Set(1);
    } else if (below <= endBoostBelow) {
        values.HeatBoost.Set(0);
        values.AllowHeatBoost.Set(0);
    }
}

void Controller::advanceRamp(double dt) {
    // The skip is used up by one visit, while the boost holds the ramp at its target for as long
    // as it is on.
    if (std::exchange(skipRamp, false) || context.Data.Setpoints.Proofing.HeatBoost.GetBool()) {
        ramp = target();
    } else {
        const double rate = air.HeatDemand() < rampPauseDemand ? rampPerLookahead / lookaheadSeconds : 0;
        const double climbed = ramp ? *ramp + dt * rate : rampFrom + toffset;
        // The ramp never lags behind the room nor passes the target, so a lowered set point takes
        // effect at once. With a look-ahead of 800 s the rate is 0.05 K/s: from 20, ten seconds
        // give 20.5, but a room at 22 lifts that to 22, and a target of 21 cuts it to 21.
        ramp = std::min(target(), std::max(climbed, context.Data.T.Get()));
    }
    air.SetRamping(*ramp < target() - 0.05);
}

void Controller::project() {
    // Taking the projection out makes it count for one visit; whoever follows a curve must set it
    // again before the next.
    const aircycle::Projection curve = std::exchange(projected, {});
    if (curve.Seconds > 0) {
        // The curve may outrun the ramp. From 20, with a look-ahead of 800 s, 400 s reach 40 at
        // most, so a curve that will be at 45 by then is projected as 40.
        const double reachable = *ramp + curve.Seconds * rampPerLookahead / lookaheadSeconds;
        air.SetProjectedCurve(std::min(curve.TSet + toffset, reachable), curve.Seconds);
    } else if (rc) {
        air.SetProjectedSetpoint(std::min(target(), *ramp + rampPerLookahead), lookaheadSeconds);
    }
}

void Controller::publishSetpoints() const {
    // The offset is taken off again: a ramp of 31 with an offset of 2 shows 29. The cap matters
    // when the set point has just been lowered and the ramp has not yet followed.
    if (ramp) context.Data.EffectiveTSet.Set(RoundToTenth(std::min(tset, *ramp - toffset)));
    context.Data.EffectiveHSet.Set(hset);
}

}  // namespace morva::sm::proofing
