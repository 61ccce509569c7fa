#pragma once

#include <optional>
#include <string_view>

#include "sm/modes.h"
#include "sm/setpoint_ranges.h"

namespace morva::sm {

/// The one way in for the table values that are written from outside the control engine, by a client's call. It lets
/// through only what an operator or a technician sets, and only within what the value can mean: a mode that has a
/// controller, a switch that is 0 or 1, a set point that the running program allows. Owned by the dispatcher.
class WriteGate {
public:
    WriteGate(const Context& context, const Modes& modes) : context(context), modes(modes) {}

    /// Once the run state has been restored, which would otherwise overwrite what was written before. A mode, a switch,
    /// a fan override or a temperature set point that the saved switchboard state has brought back, and that no client
    /// could have set, is put right.
    void Open();
    /// For good, when the engine has stopped: the mode stays off until the program starts again.
    void Close() { state = State::Closed; }

    /// True when the value has changed. A refusal names the id and says why.
    Result<bool> Write(std::string_view id, double value);
    /// Set points that the operator keeps for the program in `slot`, and that the running controller takes.
    Result<> CheckKept(std::string_view slot, double t, double h) const;

    /// The temperatures that the program of that kind in use now allows, by hand or in a phase of an automatic program;
    /// with none in use, those of the configured one.
    template <class T>
    Range TemperatureRangeNow() const;

private:
    Result<> admit(std::string_view id, double value) const;
    Result<> admitSetpoint(std::string_view id, double value) const;
    /// Empty for an id that is no operator's set point.
    std::optional<Range> setpointRange(std::string_view id) const;
    /// What a restored value that is refused becomes.
    double fallbackFor(const switchboard::Value& value) const;
    Result<> admitSelectedCycle(double value) const;
    template <class T>
    Result<> checkKept(std::string_view slot, double t, double h) const;

    const Context& context;
    const Modes& modes;
    enum class State { Starting, Open, Closed } state = State::Starting;
};

}  // namespace morva::sm
