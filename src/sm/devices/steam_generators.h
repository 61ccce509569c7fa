#pragma once

// The steam generators that stand outside the cabinet and look after their own water.

#include <limits>
#include <memory>

#include "dtos/proofing_program.h"
#include "sm/shared/context.h"

namespace morva::sm::devices {

/// A generator that is switched by the humidity alone.
class ExtSteam {
public:
    static constexpr double DefaultMinSteamTemp = 3;

    explicit ExtSteam(const Context& context) : context(context) {}

    /// Without a program it stays off. Also takes the minimum temperature back to its default.
    void Config(std::shared_ptr<const dtos::ProofingProgram> next);
    void SetMinSteamTemp(double temp) { minSteamTemp = temp; }
    void SetPoint(double humidity) { hset = humidity; }
    void Reset();
    void Visit(double dt, Visitor& visitor);

private:
    const Context& context;
    std::shared_ptr<const dtos::ProofingProgram> program;
    double hset = 0;
    double minSteamTemp = DefaultMinSteamTemp;
    double timeSinceCooling = std::numeric_limits<double>::max();
    bool on = false;
};

/// A Yelt generator: it steams on request and is emptied at an interval, the first time at once. It belongs to a mode
/// controller, and is off in every tick in which that does not visit it.
class YeltSteam {
public:
    explicit YeltSteam(const Context& context) : context(context) {}

    void Config(std::shared_ptr<const dtos::ProofingProgram> next) { program = std::move(next); }
    /// Off, and the interval starts anew.
    void Reset();
    void Visit(double dt, Visitor& visitor);

private:
    /// The two outputs are never switched in the same second.
    enum class State { Off, BeforeSteaming, Steaming, BeforeEmptying, Emptying };

    void step(bool allowed, bool emptyingDue);
    void enter(State next, double seconds = 0);

    const Context& context;
    std::shared_ptr<const dtos::ProofingProgram> program;
    State state = State::Off;
    double timer = 0;
    double sinceEmptying = 1000 * 3600;
};

}  // namespace morva::sm::devices
