/*
 * Decides through a small state machine when the compressor may run, and raises an alarm when
 * cooling fails to bring the temperature down. On each tick Cooler::Visit() brings its timers up
 * to date, lets the states set the Cooling wish, holds that wish on through the minimum run time
 * and then lets the supervisor look. The states set only a wish and look at the output itself to
 * learn whether the compressor has come on.
 */
#include "sm/devices/cooler.h"

#include <algorithm>
#include <cmath>

#include "utils/log.h"

namespace morva::sm::devices {
namespace {

/// The warm air that an open door has let in says nothing about the compressor.
constexpr double doorSettleSeconds = 120;
constexpr int longestWindowSeconds = 24 * 3600;

constexpr double safeStartCycleSeconds = 10;
constexpr double safeStartLimitSeconds = 3600;

/// In samples, of which there is one a second. A fall takes two to show.
int windowLength(const Context& context) {
    return std::clamp(context.Alarms.GetSettings()->CoolingFailure.Duration, 2, longestWindowSeconds);
}

}  // namespace

CoolingSupervisor::CoolingSupervisor(const Context& context)
    : context(context), everySecond(context.Clock, 1s), temperatures(windowLength(context)) {}

void CoolingSupervisor::Arm(bool arm) {
    // Only the change to armed empties the window, so arming again on every tick does no harm.
    if (arm && !armed) temperatures.Reset();
    armed = arm;
}

void CoolingSupervisor::Visit(double dt) {
    secSinceDoorClosed = context.Data.DoorClosed.GetBool() ? secSinceDoorClosed + dt : 0;
    const bool sampled = everySecond.Due(dt);
    if (sampled) sample();
    // Samples are taken while disarmed too, but no alarm is set or cleared.
    if (!armed) return;

    // Below the setpoint the cooling has done its work, and the alarm goes without waiting for a
    // full window.
    if (context.Data.T.Get() < context.Data.EffectiveTSet.Get()) {
        context.Alarms.Clear(alarm::Code::CoolingFailure);
    } else if (sampled && temperatures.IsFull()) {
        judge();
    }
}

void CoolingSupervisor::sample() {
    if (const int length = windowLength(context); length != temperatures.Capacity()) {
        // A changed duration starts with an empty window.
        temperatures = utils::TimeSeriesBuffer(length);
    }
    // Any break empties the window, so judge() sees only a whole window of unbroken cooling. An
    // open door counts as a break, since it holds the seconds at 0.
    if (defrostActive || !context.Data.CoolingOn.GetBool() || secSinceDoorClosed < doorSettleSeconds) {
        temperatures.Reset();
    } else {
        temperatures.Push(context.Data.T.Get(), context.Clock.Now());
    }
}

void CoolingSupervisor::judge() {
    const double warmest = temperatures.MaxInOldestHalf();
    const double newest = temperatures.Newest()->Value;
    const double fall = warmest - newest;
    if (fall >= context.Alarms.GetSettings()->CoolingFailure.DeltaTemp) {
        context.Alarms.Clear(alarm::Code::CoolingFailure);
        return;
    }
    context.Alarms.Set(alarm::Code::CoolingFailure);
    // Makes the next verdict wait for a whole new window instead of coming a second later.
    temperatures.Reset();
    Logf("[devices/cooler] Cooling failure alarm (20) raised: max={:.2f}, newest={:.2f}, delta={:.2f}", warmest, newest,
         fall);
}

void Cooler::Reset() {
    delayTimer = 0;
    coolingRunTime = 0;
    safeStartTimer = 0;
    lastTimeActive.reset();
    forceCooling = false;
    justReset = true;
}

bool Cooler::IsPastMinRunTime() const {
    return !isOn() || coolingRunTime >= minRunSeconds();
}

void Cooler::Visit(double dt, Visitor& visitor) {
    // The output that the previous mode has left on must not start a minimum run time in the new one.
    const bool inherited = std::exchange(justReset, false);
    if (!isOn()) {
        coolingRunTime = 0;
    } else if (!inherited) {
        coolingRunTime += dt;
        lastTimeActive = context.Clock.Now();
    }
    // Set before the states run, so that a forced request passes through the same delay and safe
    // start as any other.
    if (forceCooling) visitor.RequestCooling = true;
    delayTimer = std::max(delayTimer - dt, 0.0);

    showPause(visitor);
    runStates(dt, visitor);
    holdMinRunTime(visitor);
    supervisor.Visit(dt);
}

void Cooler::showPause(const Visitor& visitor) const {
    const bool doorAllows = context.Data.DoorClosed.GetBool() || visitor.RunWhileDoorOpen;
    const bool heldOff = visitor.RequestCooling && !isOn() && doorAllows && IsDelayed();
    // The moment at which the pause ends, or 0 when nothing is being held back.
    context.Data.CoolingPause.Set(heldOff ? static_cast<double>(context.UnixAfter(delayTimer)) : 0);
}

void Cooler::runStates(double dt, Visitor& visitor) {
    // Repeats until the state stays the same, so that a request can go from Idle to Starting and
    // set the wish within one tick.
    for (std::optional<State> before; before != state;) {
        before = state;
        switch (state) {
            case State::Idle:
                state = idle(visitor);
                break;
            case State::SafeStart:
                state = safeStart(dt, visitor);
                break;
            case State::Starting:
                state = starting(visitor);
                break;
            case State::Running:
                state = running(visitor);
                break;
        }
    }
}

Cooler::State Cooler::idle(const Visitor& visitor) {
    // Restarting against head pressure stalls the compressor.
    if (!visitor.RequestCooling || IsDelayed()) return State::Idle;

    // A duty cycle of 0 or 100 would not pulse at all, so only 1 to 99 counts.
    const bool pulsed = config.IsDC && config.SafeStartDutyCycle >= 1 && config.SafeStartDutyCycle <= 99;
    if (!pulsed || meanEvaporatorTemp() <= config.SafeStartThreshold) return State::Starting;

    safeStartTimer = 0;
    Logf("[devices/cooler] Entering safe-start (avgEvapTemp={:.1f}°C > threshold={:.1f}°C, dutyCycle={}%)",
         meanEvaporatorTemp(), config.SafeStartThreshold, config.SafeStartDutyCycle);
    return State::SafeStart;
}

Cooler::State Cooler::safeStart(double dt, Visitor& visitor) {
    if (!visitor.RequestCooling) {
        Logf("[devices/cooler] Safe-start aborted: cooling no longer requested");
        return State::Idle;
    }
    const double temp = meanEvaporatorTemp();
    if (temp <= config.SafeStartThreshold) {
        Logf("[devices/cooler] Safe-start complete: avgEvapTemp={:.1f}°C <= threshold={:.1f}°C after {:.0f}s", temp,
             config.SafeStartThreshold, safeStartTimer);
        return State::Starting;
    }
    // An evaporator that will not cool down in pulses gets a normal start in the end.
    if (safeStartTimer >= safeStartLimitSeconds) {
        Logf("[devices/cooler] Safe-start timed out after 1h, avgEvapTemp={:.1f}°C", temp);
        return State::Starting;
    }
    safeStartTimer += dt;
    const double intoCycle = std::fmod(safeStartTimer, safeStartCycleSeconds);
    // At a duty cycle of 30 the wish is on for the first 3 s of every 10: 12 s in it is on, 14 s
    // in it is off.
    visitor.Cooling = intoCycle < config.SafeStartDutyCycle * safeStartCycleSeconds / 100;
    return State::SafeStart;
}

Cooler::State Cooler::starting(Visitor& visitor) {
    visitor.Cooling = visitor.RequestCooling;
    if (!isOn()) return State::Starting;
    // Counted from the moment the compressor comes on, not from when it stops. With a Delay of
    // 300, a run of 200 s leaves 100 s to wait, and a run of 400 s leaves none.
    delayTimer = std::max(config.Delay, 0.0);
    return State::Running;
}

Cooler::State Cooler::running(Visitor& visitor) const {
    // If the output has gone off despite the request, the way back leads through Idle and so
    // through the delay.
    if (!visitor.RequestCooling || !isOn()) return State::Idle;
    visitor.Cooling = true;
    return State::Running;
}

void Cooler::holdMinRunTime(Visitor& visitor) const {
    // Safe start is left out, because its pulses would otherwise each be stretched to a full
    // minimum run.
    const bool held = state != State::SafeStart && coolingRunTime > 0 && coolingRunTime < minRunSeconds();
    if (held) visitor.Cooling = true;
    context.Data.CoolingInMinTime.SetBool(held && !visitor.RequestCooling);
}

double Cooler::meanEvaporatorTemp() const {
    const auto fitted = context.Data.FittedEvaporators();
    double sum = 0;
    for (const auto& evaporator : fitted) sum += evaporator.Temp.Get();
    // Without a fitted evaporator the mean is 0, which also avoids a division by zero.
    return fitted.empty() ? 0 : sum / static_cast<double>(fitted.size());
}

}  // namespace morva::sm::devices
