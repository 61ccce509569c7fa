/*
 * Builds a cabinet for tests out of the real state, switchboard and control, and offers the
 * actions of a client or a schedule. The constructors write the configuration files, Start loads
 * them and brings the parts up in order, and the other methods change something and then run the
 * dispatcher so that the effect can be seen.
 */
#include "support/cabinet/cabinet.h"

#include <algorithm>

namespace morva::testing {
namespace {

// Every attempt to open a port fails, so no test can reach real hardware.
Result<std::unique_ptr<serial::Port>> noPort(const Path& device, const serial::Mode&) {
    return Fail("{}: a lockstep cabinet has no ports", device);
}

dtos::EquipmentMapping mappingOf(std::string id, bool asRoomAirHeat = false) {
    // Without a module the channel does not matter.
    return {.Type = "DO", .Id = std::move(id), .Addr = "1.1", .Num = 1, .UseAsRoomAirHeat = asRoomAirHeat};
}

}  // namespace

Cabinet::Cabinet() : Reads(Dispatcher), Switchboard(Dispatcher, State, Clients.Objects, noPort) {
    writeDefaults();
}

Cabinet::Cabinet(dispatch::Executor& reads) : Reads(reads), Switchboard(Dispatcher, State, Clients.Objects, noPort) {
    writeDefaults();
}

// No defaults are written here: they would replace what the previous cabinet had saved.
Cabinet::Cabinet(Cabinet& previous)
    : StateRig(previous), Reads(Dispatcher), Switchboard(Dispatcher, State, Clients.Objects, noPort) {}

void Cabinet::writeDefaults() {
    dtos::GeneralConfig general;
    general.System.Tz = "UTC";
    general.System.AccessiblePrograms = {"AUTO", "AUTO_START", "STORAGE_K", "PROOFING_RC"};
    general.General.EvaporatorCount = 2;
    Dir.Write("data/config.toml", utils::Must(codec::ToToml(general)));

    // The general part is shared by both files, so the two agree on the number of evaporators.
    dtos::EquipmentConfig equipment{.General = general.General};
    for (const char* id :
         {"ROOM_TEMPERATURE", "HYGROMETER", "DOOR_SWITCH", "AIR_HEATING_ELEMENTS", "COOLING_PUMP_DOWN_SIGNAL",
          "FAN_REGULATED", "EVAPORATOR_TEMPERATURE.1", "EVAPORATOR_TEMPERATURE.2", "CURRENT_MEASUREMENT_COIL"}) {
        equipment.Mappings.push_back(mappingOf(id));
    }
    Dir.Write("data/equipment-config.toml", utils::Must(codec::ToToml(equipment)));
    Dir.Write("data/io-bus-devices.toml", "Devices = []\n");

    WriteProgram("S1", dtos::StorageProgram{.Name = "Storage", .Type = "K"});
    // The simulated room is so well insulated that the default floor heat alone would overheat it.
    WriteProgram("P1", dtos::ProofingProgram{.Name = "Proofing", .Type = "RC", .FloorHeatIntensity = 0});
    // Refers to the programs in slots S1 and P1, written just above.
    dtos::AutoProgram night;
    night.Default({.StorageProgramAuto = "S1", .ProofingProgramAuto = "P1"});
    WriteProgram("A1", night);
}

void Cabinet::Start(Climate climate) {
    StateRig::Start();
    Control.Timers.Init();
    Switchboard.Init();
    // The readings are set before control starts, so its first decisions already rest on 20 °C and
    // 50 %.
    Data.T.Set(20);
    Data.HReal.Set(50);
    Control.StartWithFirstClient({});
    Control.FirstClientConnected();

    // Simulated turns on the simulation and Held marks the readings as valid. Unknown does
    // neither, which leaves them invalid.
    Data.Simulate.SetBool(climate == Climate::Simulated);
    Data.SetValid(climate == Climate::Held);
    Tick();
}

// Without this call, a cabinet made from this one finds just what was saved along the way.
void Cabinet::Shutdown() {
    utils::Must(Switchboard.SaveState());
    Control.SaveState();
}

void Cabinet::Wire(const std::vector<std::string>& ids, bool asRoomAirHeat) {
    // Works on a copy and saves it as a whole. Mappings are added without a look for duplicates,
    // so wiring an id twice lists it twice.
    dtos::EquipmentConfig equipment = *State.Config.Equipment();
    for (const std::string& id : ids) equipment.Mappings.push_back(mappingOf(id, asRoomAirHeat));
    utils::Must(State.Config.SaveEquipment(std::move(equipment)));
    Run();
}

void Cabinet::Set(std::string_view id, double value) {
    utils::Must(Data.SetById(id, value));
    Control.Engine.TriggerSaveRunState();
    // The simulation keeps values of its own and has to be told, or it would go on from the old
    // one.
    Control.Simulation.SetValue(id, value);
    Tick();
}

void Cabinet::Switch(sm::ModeSwitch request) {
    Control.Context.Main.SwitchMode(std::move(request));
    Tick();
}

std::vector<std::string> Cabinet::Events(std::string_view prefix) const {
    std::vector<std::string> types;
    // The database returns the newest event first; inserting at the front turns the order round.
    // At most 10,000 events are read.
    for (const auto& event : utils::Must(State.Database.Events.Read(0, 10'000))) {
        if (event.Type.starts_with(prefix)) types.insert(types.begin(), event.Type);
    }
    return types;
}

bool Cabinet::HasPrompt(std::string_view id) const {
    return std::ranges::count(Clients.Prompts.Pending(), id, &ws::ui::PromptRequest::Id) > 0;
}

void Cabinet::Answer(std::string_view id, int choice) {
    // Kept in a variable because the iterator found below points into it. The response needs the
    // prompt's group, which the caller does not have to know.
    const auto pending = Clients.Prompts.Pending();
    const auto prompt = std::ranges::find(pending, id, &ws::ui::PromptRequest::Id);
    utils::Assert(prompt != pending.end(), "no prompt {} is pending", id);
    Clients.Prompts.RespondPrompt(prompt->Group, id, choice);
}

}  // namespace morva::testing
