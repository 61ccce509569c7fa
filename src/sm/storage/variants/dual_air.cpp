/*
 * Switches the cabinet between idling and drying, and divides the air between the evaporator fan
 * and the second fan. Visit decides on the step and requests cooling while drying; VisitFan must
 * follow it in the tick, because it reads that request to set the fan speeds. The run-on and pump
 * timers advance only in VisitFan. Without a mapped second fan, both fall back to plain behaviour.
 */
#include "sm/storage/variants/dual_air.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sm/shared/formulas.h"
#include "utils/log.h"

namespace morva::sm::storage {
namespace {

constexpr double idlePumpPeriod = 600;

/// Grams of water per cubic metre.
double absoluteHumidity(double relativePercent, double celsius) {
    return relativePercent / 100 * SaturationDensity(celsius);
}

/// The lowest of the wired sensors.
double evapMinTemp(const switchboard::TheData& data) {
    // With no wired sensor this stays at the largest double, which holdFanSpeed takes for a warm
    // coil and answers with 0.
    double lowest = std::numeric_limits<double>::max();
    for (const switchboard::Evaporator& evaporator : data.Evaporators) {
        if (evaporator.Temp.IsMapped()) lowest = std::min(lowest, evaporator.Temp.Get());
    }
    return lowest;
}

/// The further the coil falls below its hold temperature, the more air it gets, so that it condenses without freezing.
double holdFanSpeed(const dtos::StorageProgram& program, double evapTemp, double roomTemp) {
    if (evapTemp >= program.DualAirHoldTemp || evapTemp >= roomTemp) return 0;
    const double below = program.DualAirHoldTemp - evapTemp;
    // The demand grows with the square of the shortfall. With a hold temperature of 2, a factor of
    // 1 and the coil at 0 it is 10 * 1 * 2 * 2 = 40 %, which a range of 20 to 100 turns into a
    // speed of 52.
    const double demand = utils::Clamp(10 * program.DualAirHoldFanFactor * below * below, 0, 100);
    const dtos::MinMax range = program.DualAirHoldFanRange;
    return demand > 0 ? std::lerp(double{range.Min}, double{range.Max}, demand / 100) : 0;
}

}  // namespace

// The heater has to work against the running compressor, so nothing may wait for the cooling to end.
std::shared_ptr<const dtos::ProofingProgram> QXDAVariant::AdjustAircycleConfig() const {
    if (!climate.HumidityProgram) return nullptr;
    // Changes a copy, so the humidity program itself keeps its delays and heat settings.
    auto adjusted = std::make_shared<dtos::ProofingProgram>(*climate.HumidityProgram);
    adjusted->DelayAfterCooling = 0;
    adjusted->HeatDelayAfterCooling = 0;
    adjusted->PidHeat = climate.Program->DualAirPIDHeat;
    return adjusted;
}

void QXDAVariant::Reset() {
    lastDehumidify.reset();
    heatRunOn = dehumidifyRunOn = idlePumpTimer = 0;
    if (climate.Step == Step::Dehumidify) climate.Step = Step::Monitor;
    climate.Air.EnableHeat(false);
    // Drying disarms this alarm, so a reset in the middle of it has to arm it again.
    climate.Devices.Cooler.ArmCoolingFailureAlarm(true);
}

void QXDAVariant::Visit(double /*dt*/, Visitor& visitor) {
    if (!hasSecondFan()) {
        // If the second fan is unmapped during drying, nothing else would end the step.
        if (climate.Step == Step::Dehumidify) stopDehumidify();
    } else if (climate.Step == Step::Monitor) {
        stepMonitor();
    } else if (climate.Step == Step::Dehumidify) {
        stepDehumidify(visitor);
    }
}

void QXDAVariant::VisitFan(double dt, Visitor& visitor, Step step) {
    if (!hasSecondFan()) return Variant::VisitFan(dt, visitor, step);

    climate.RunAirCycle(dt, visitor);
    FanController& fan = climate.Fan;
    // Taken before the fan controller runs, so that the smoothing starts from the speed of the
    // last tick.
    const double previous = fan.Speed;
    fan.Visit(dt, visitor, step != Step::Dehumidify);

    if (!fan.SpeedOverride) {
        idlePumpTimer += dt;
        // Restarts in every step but Monitor, so each idle period begins with the pause and not
        // with the pumping.
        if (step != Step::Monitor || idlePumpTimer >= idlePumpPeriod) idlePumpTimer = 0;
        if (step == Step::Dehumidify) {
            // Renewed on every tick of drying, so the countdown starts only once the cabinet idles
            // again.
            dehumidifyRunOn = climate.Program->DualAirEvFanDelayStop;
            fan.Speed = visitor.RequestCooling ? dehumidifyFanSpeed(dt, previous) : previous;
        }
        visitor.DualAirFanSpeed = std::round(secondFanSpeed(dt, step, visitor.Heat));
        RequestFan(visitor, fan.Speed);
    }
    if (visitor.RequestCooling) climate.Air.ResetPIDs();
}

bool QXDAVariant::canDehumidify() const {
    constexpr double maxUndershoot = 4;
    // Set when drying stops, so the minute of rest holds back only a new start. It also keeps a
    // later pass of the same tick from starting again at once.
    const bool rested = !lastDehumidify || climate.Context.Clock.Since(*lastDehumidify) >= 60s;
    return climate.Program->EnableDehumidification && climate.RoomTemp() >= climate.TSet - maxUndershoot && rested;
}

// Relative humidity rises as the drying cools the room; the water that the air holds does not.
bool QXDAVariant::wetterThan(double offset) const {
    // Air at 60 % and 10 °C holds about 5.6 g/m³; cooled to 8 °C it would read about 68 % with no
    // more water in it. Hence both sides are compared in grams.
    return absoluteHumidity(climate.Data.HReal.Get(), climate.RoomTemp()) >
           absoluteHumidity(climate.HSet + offset, climate.TSet);
}

void QXDAVariant::stepMonitor() {
    climate.Air.EnableHeat(true);
    if (climate.CoolingSuspended || climate.Devices.Cooler.IsDelayed() || !canDehumidify()) return;
    // Start and Stop form the hysteresis: with HSet at 60, Start at 5 and Stop at 1, drying begins
    // above the water content of 65 % at TSet and goes on down to that of 61 %.
    if (!wetterThan(climate.Program->HysteresisDehumidification.Start)) return;
    Logf("[storage/dualair] Start dehumidify");
    climate.Step = Step::Dehumidify;
}

void QXDAVariant::stepDehumidify(Visitor& visitor) {
    if (!canDehumidify()) {
        Logf("[storage/dualair] Stop dehumidify");
        return stopDehumidify();
    }
    if (!wetterThan(climate.Program->HysteresisDehumidification.Stop)) {
        Logf("[storage/dualair] Stop dehumidify due to stop SP reached");
        return stopDehumidify();
    }
    // With the heater on, the room is not meant to get colder.
    climate.Devices.Cooler.ArmCoolingFailureAlarm(false);
    climate.Air.EnableHeat(true);
    visitor.RequestCooling = true;
}

void QXDAVariant::stopDehumidify() {
    climate.Step = Step::Monitor;
    lastDehumidify = climate.Context.Clock.Now();
    climate.Devices.Cooler.ArmCoolingFailureAlarm(true);
}

double QXDAVariant::dehumidifyFanSpeed(double dt, double previous) const {
    constexpr double smoothingSeconds = 10;

    const double target = holdFanSpeed(*climate.Program, evapMinTemp(climate.Data), climate.RoomTemp());
    // Moves part of the way to the target: with dt 1, a speed of 30 and a target of 52, it goes
    // 1/11 of the gap, to 32. A dt of 0 jumps straight to the target.
    const double speed = dt > 0 ? previous + (target - previous) * dt / (dt + smoothingSeconds) : target;
    return std::max<double>(speed, climate.Program->FanSpeedIdle.Min);
}

double QXDAVariant::idleFanSpeed(double dt) {
    const dtos::StorageProgram& program = *climate.Program;
    if (dehumidifyRunOn > 0) dehumidifyRunOn -= dt;
    if (dehumidifyRunOn > 0) return program.FanSpeedIdle.Min;

    const int duty = program.DualAirIdleFanDutyCycle;
    // The pumping sits at the end of the period: a duty of 20 runs the fan for the last 120 of 600
    // seconds, and 0 never runs it.
    const bool pumping = duty > 0 && idlePumpTimer > idlePumpPeriod - idlePumpPeriod * duty / 100;
    return pumping ? program.FanSpeedIdle.Max : 0;
}

double QXDAVariant::secondFanSpeed(double dt, Step step, bool heating) {
    constexpr double heatRunOnSeconds = 20;

    const dtos::StorageProgram& program = *climate.Program;
    // Until the cooler is past its minimum run time, idling counts as cooling, so the evaporator
    // fan keeps its speed.
    if (step == Step::Monitor && !climate.Devices.Cooler.IsPastMinRunTime()) step = Step::Cooling;

    double speed = climate.Fan.Speed;
    if (step == Step::Monitor) {
        // Must read the evaporator fan's speed before the next line replaces it: while idling, the
        // second fan takes that speed over.
        speed = std::max<double>(program.DualAirHeatFanSpeed.Min, speed);
        climate.Fan.Speed = idleFanSpeed(dt);
    } else if (step == Step::Cooling || step == Step::Dehumidify) {
        speed = program.FanSpeedIdle.Min;
    }

    // Heat overrides the speed chosen above, but only after the evaporator fan has been settled.
    // At one tick a second, the maximum lasts 20 ticks after the heat goes off.
    if (!heating && heatRunOn <= 0) return speed;
    heatRunOn = heating ? heatRunOnSeconds : heatRunOn - dt;
    return program.DualAirHeatFanSpeed.Max;
}

}  // namespace morva::sm::storage
