#pragma once

#include "support/modbus/scripted_line.h"
#include "support/state/state_rig.h"
#include "support/testing.h"
#include "switchboard/switchboard.h"

namespace morva::testing {

/// A switchboard whose buses are all one scripted line, which starts unplugged.
struct SwitchboardRig : StateRig {
    SwitchboardRig() = default;
    explicit SwitchboardRig(SwitchboardRig& previous) : StateRig(previous) {}

    void Start() {
        Line.SetPluggedIn(false);
        StateRig::Start();
        Board.Init();
        Run();
    }

    /// As the operator's save does.
    void Wire(std::vector<dtos::EquipmentMapping> mappings) {
        utils::Must(State.Config.SaveEquipment({.Mappings = std::move(mappings)}));
        Board.DefaultUnmapped();
        Run();
    }

    ScriptedLine Line;
    switchboard::Switchboard Board{Dispatcher, State, Clients.Objects, Line.Opener()};
    switchboard::TheData& Data = Board.Data;
    /// In place of the control engine's commit.
    const switchboard::OutputWriter Outputs = Data.TakeOutputWriter();
};

}  // namespace morva::testing
