#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sm/callback.h"
#include "sm/commands.h"
#include "sm/commit.h"
#include "sm/modes.h"
#include "sm/run_state.h"
#include "sm/simulation/simulation.h"
#include "sm/skip_marks.h"
#include "sm/timers/timers.h"
#include "sm/write_gate.h"

namespace morva::sm {

/// The control loop. Ten times a second it takes up what has been asked of it, lets the controllers fill one Visitor in
/// a fixed order, and commits that to the outputs. Owned by the dispatcher.
class Engine {
public:
    /// What it drives and answers to.
    struct Parts {
        sm::Callback& Callback;
        sm::Devices& Devices;
        indication::Controller& Indication;
        timers::Timers& Timers;
        simulation::Simulation& Simulation;
        switchboard::Statistics& Statistics;
        ws::Sessions& Sessions;
        diskwrite::Writer& Writer;
    };

    Engine(const Context& context, dispatch::Dispatcher& dispatcher, Parts parts, StorageFactory makeStorage);

    /// Once: comes back into the mode of the last run and begins to tick. After an update that is not an event.
    void Start(bool afterUpdate);
    /// For good, with the mode and the outputs off.
    void Stop();

    Result<> Command(std::string_view text) { return commands.Run(text); }
    /// A client's write of a table value. True when it has changed the value.
    Result<bool> Write(std::string_view id, double value) { return gate.Write(id, value); }
    /// Set points that the operator keeps in the program of `slot`: refused unless that program could run them.
    Result<> CheckKeptSetpoints(std::string_view slot, double t, double h) const { return gate.CheckKept(slot, t, h); }
    /// For the next tick, after a set point has been changed.
    void ResetPID() { resetPid = true; }
    void Setpoints(double t, double h) const;
    /// The operator has saved the general configuration, which may name another program for the running mode.
    void HandleProgramChange();

    /// Saves the run state shortly after the next tick.
    void TriggerSaveRunState() { runState.Trigger(); }
    Result<> SaveRunState() { return runState.Save(); }

    // The manual modes' programs, whether or not the cabinet is in that mode.
    const std::string& RunningStorageSlot() const { return modes.RunningStorageSlot(); }
    const std::string& RunningProofingSlot() const { return modes.RunningProofingSlot(); }

    // The program of that kind that is in use now, by hand or in a phase; an empty slot for none.
    dtos::RunningProgram CurrentRunningStorageProgram() const { return modes.CurrentRunningStorageProgram(); }
    dtos::RunningProgram CurrentRunningProofingProgram() const { return modes.CurrentRunningProofingProgram(); }

    /// The present mode's program.
    automatic::Status Status() const { return modes.Status(); }

private:
    void tick();
    void watchEmergencyStop();
    void takeRequests();
    void takeModeSwitch();
    void takeChange(const config::ChangeEvent& change);
    void control(double dt, Visitor& visitor);
    void visitControllers(double dt, Visitor& visitor);
    void followWorkmode(Visitor& visitor);
    /// For conditions that last: one line in five seconds.
    void safeDebug(std::string_view line);

    const Context& context;
    dispatch::Dispatcher& dispatcher;
    const Parts parts;
    Modes modes;
    WriteGate gate{context, modes};
    Commands commands;
    OutputCommit commit;
    RunState runState;
    SkipMarks skipMarks;

    std::vector<config::Event> configEvents;
    bool resetPid = false;

    platform::Time lastTick;
    int validTicks = 0;
    bool emergencyStop = false;
    bool workmodeWasActive = false;
    std::optional<platform::Time> lastDebugLine;

    dispatch::Timer ticking;
    pubsub::Subscription configChanges;
};

}  // namespace morva::sm
