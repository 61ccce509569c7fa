#pragma once

#include <optional>

#include "platform/throttle.h"
#include "sm/shared/context.h"
#include "utils/time_series.h"

namespace morva::sm::devices {

/// Raises the cooling-failure alarm when undisturbed cooling does not bring the room down.
class CoolingSupervisor {
public:
    explicit CoolingSupervisor(const Context& context);

    void Arm(bool arm);
    void SetDefrostActive(bool active) { defrostActive = active; }
    void Visit(double dt);

private:
    void sample();
    void judge();

    const Context& context;
    platform::Throttle everySecond;
    utils::TimeSeriesBuffer temperatures;
    bool armed = true;
    bool defrostActive = false;
    double secSinceDoorClosed = 0;
};

struct CoolerConfig {
    /// Seconds from one start to the next.
    double Delay = 240;
    /// Minutes that it runs at least.
    int MinTime = 0;
    /// A start on evaporators that are warmer than this is pulsed, to spare the compressor the high suction pressure.
    double SafeStartThreshold = 5;
    /// Percent; only 1 to 99 make a safe start.
    int SafeStartDutyCycle = 100;
    /// Only freezers start safely.
    bool IsDC = false;
};

/// Runs the compressor on request, within its restart delay and minimum run time.
class Cooler {
public:
    explicit Cooler(const Context& context) : context(context), supervisor(context) {}

    void Config(const CoolerConfig& next) { config = next; }
    /// Forgets the restart delay, the run time and forced cooling.
    void Reset();
    void Visit(double dt, Visitor& visitor);

    bool IsDelayed() const { return delayTimer > 0; }
    /// Also true while it is off.
    bool IsPastMinRunTime() const;
    void SkipMinRunTime() { coolingRunTime = minRunSeconds(); }

    /// Empty when it has not run since the last reset.
    std::optional<platform::Time> LastTimeActive() const { return lastTimeActive; }

    /// Cools whether or not anybody asks for it.
    void SetForceCooling(bool force) { forceCooling = force; }
    void ArmCoolingFailureAlarm(bool arm) { supervisor.Arm(arm); }
    void SetDefrostActive(bool active) { supervisor.SetDefrostActive(active); }

private:
    enum class State { Idle, SafeStart, Starting, Running };

    // Each returns the state that follows.
    State idle(const Visitor& visitor);
    State safeStart(double dt, Visitor& visitor);
    State starting(Visitor& visitor);
    State running(Visitor& visitor) const;

    void runStates(double dt, Visitor& visitor);
    void showPause(const Visitor& visitor) const;
    void holdMinRunTime(Visitor& visitor) const;
    double meanEvaporatorTemp() const;
    double minRunSeconds() const { return config.MinTime * 60.0; }
    bool isOn() const { return context.Data.CoolingOn.GetBool(); }

    const Context& context;
    CoolingSupervisor supervisor;
    CoolerConfig config;
    State state = State::Idle;
    double delayTimer = 0;
    double coolingRunTime = 0;
    double safeStartTimer = 0;
    std::optional<platform::Time> lastTimeActive;
    bool forceCooling = false;
    bool justReset = false;
};

}  // namespace morva::sm::devices
