#pragma once

#include "sm/devices/steampot/step_machine.h"

namespace morva::sm::devices {

/// The cabinet's own steam pot. Turns the request for steam into its rods and its two valves, and keeps it filled,
/// fresh and free of scale.
class Steampot {
public:
    explicit Steampot(const Context& context) : context(context), machine(context, pot) {}

    /// Without a program, or with one that does not use the pot, it sleeps.
    void Config(std::shared_ptr<const dtos::ProofingProgram> program);
    /// Ends the pause and the wait for the water supply.
    void Reset();
    void Visit(double dt, Visitor& visitor);

    // The operator's requests stay pending until the pot is free for them.
    Result<> Clean() { return request(pot.CleanRequested); }
    Result<> Empty() { return request(pot.EmptyRequested); }

    bool ConfirmedEmpty() const { return pot.ConfirmedEmpty; }
    /// Steam is held off during and after cooling.
    bool IsBlocked() const { return pot.Status.Blocked; }
    bool IsCleaningOrEmptying() const { return pot.Has(steampot::Flag::Cleaning | steampot::Flag::Emptying); }
    bool IsInitializing() const { return pot.Has(steampot::Flag::Initializing); }
    bool IsBusy() const { return IsCleaningOrEmptying() || IsInitializing(); }

    // Of the rods, as of the last visit.
    bool JustStarted() const { return rodsChanged && *rodsOn; }
    bool JustStopped() const { return rodsChanged && !*rodsOn; }

    /// True once after the water supply has come back.
    bool ShouldResetPID() { return std::exchange(pot.PidResetRequested, false); }

private:
    Result<> request(bool& pending);
    void sleep();
    void showPause() const;

    const Context& context;
    steampot::Pot pot;
    steampot::StepMachine machine;
    std::optional<bool> rodsOn;
    bool rodsChanged = false;
    bool missingProgramLogged = false;
};

}  // namespace morva::sm::devices
