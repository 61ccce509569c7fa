#pragma once

#include <string>
#include <vector>

#include "dtos/auto_program.h"
#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "sm/control.h"
#include "support/state/state_rig.h"

namespace morva::testing {

/// A whole cabinet in lockstep: the real state, switchboard and control engine on a manual clock, without any bus.
///
/// It is a retarder-proofer with two evaporators, the programs "S1", "P1" and "A1", all with the
/// defaults, and it starts switched off at 20 °C and 50 %. Write further files into `Dir` before Start.
struct Cabinet : StateRig {
    enum class Climate {
        /// The simulation answers the outputs.
        Simulated,
        /// The readings stay what the test sets them to.
        Held,
        /// No module has answered yet.
        Unknown,
    };

    Cabinet();
    /// Reads the records of past weeks on `reads`, as on the panel, instead of in lockstep.
    explicit Cabinet(dispatch::Executor& reads);
    /// The same cabinet after a power cut or, if `previous` has had Shutdown, after an orderly restart.
    explicit Cabinet(Cabinet& previous);

    /// Goes through the program's start-up and the first tick.
    void Start(Climate climate = Climate::Simulated);
    void Shutdown();

    /// Wires further equipment, each at its present value.
    void Wire(const std::vector<std::string>& ids, bool asRoomAirHeat = false);

    /// Writes a value as a client does, and lets a tick pass.
    void Set(std::string_view id, double value);
    /// Switches as a schedule does, and lets a tick pass.
    void Switch(sm::ModeSwitch request);
    /// Saves as the program editor does, and lets a tick pass.
    template <class Program>
    void SaveProgram(std::string_view slot, Program program) {
        utils::Must(State.Config.Programs.SaveProgram(slot, std::move(program)));
        Tick();
    }

    void Tick() { Run(100ms); }

    /// The types of the recorded events that begin with `prefix`, oldest first.
    std::vector<std::string> Events(std::string_view prefix = "") const;
    bool HasPrompt(std::string_view id) const;
    /// Throws unless that prompt is pending.
    void Answer(std::string_view id, int choice);

    dispatch::Executor& Reads;
    switchboard::Switchboard Switchboard;
    switchboard::TheData& Data = Switchboard.Data;
    sm::alarm::Store& Alarms = State.Alarms;
    sm::Control Control{Dispatcher, Reads, State, Clients, Switchboard, 1};

private:
    void writeDefaults();
};

}  // namespace morva::testing
