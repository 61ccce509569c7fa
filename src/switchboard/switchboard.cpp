/*
 * Ties the value table to the configuration, the saved state, the statistics and the buses. Init
 * loads the state, applies the configuration over it and only then starts the devices. From there
 * on, configuration events go through followConfiguration, which updates the table before the
 * buses, and a timer refreshes the values derived each second.
 */
#include "switchboard/switchboard.h"

#include <algorithm>

#include "codec/toml.h"
#include "utils/log.h"

namespace morva::switchboard {
namespace {

constexpr std::string_view legacyStateFile = "state.toml";
constexpr std::array freezerTypes{"STORAGE_DC", "STORAGE_KF", "STORAGE_SF", "STORAGE_HDC"};
/// Steam comes in bursts; the display shows their peaks rather than every dip between them.
constexpr double shownHumidityFallPerSecond = 0.2;

// The content of the state file. The names in Fields() are its keys, so renaming one would orphan
// what is already saved.
struct SavedState {
    std::map<std::string, double> Values;
    dtos::Stats Counters;

    static constexpr auto Fields() {
        return std::tuple{Field(&SavedState::Values, "Values"), Field(&SavedState::Counters, "Counters")};
    }
};

}  // namespace

// Gives the simulated climate as text under the same "Values" heading that SavedState uses, or
// nothing when no simulation runs.
std::string SimulationState(const TheData& data) {
    if (data.Simulate.Get() == 0) return {};
    return fmt::format(
        "[Values]\n  \"sys.simulate\" = 1.0\n  \"cur.T\" = {}\n  \"cur.H\" = {}\n  \"cur.H_real\" = {}\n", data.T.Get(),
        data.H.Get(), data.HReal.Get());
}

Switchboard::Switchboard(dispatch::Dispatcher& dispatcher, State& state, objects::Objects& objects,
                         serial::Opener openPort)
    : Stats(dispatcher, Data, state.Alarms, state.Persist),
      Buses(Data, {dispatcher, state.Files, state.Alarms, objects.QuodraInfo, state.DataDir, std::move(openPort)}),
      state(state),
      stateFile(state.FileOf(StateFile)),
      ticking(dispatcher.Periodic(1s, [this] { everySecond(); })) {
    configChanges = state.Config.Changes.Subscribe("switchboard/generalConfig", dispatcher,
                                                   [this](const config::Event&) { followConfiguration(); });
}

void Switchboard::Init() {
    std::ignore = utils::RemoveFile(state.DataDir / legacyStateFile);

    Data.DefaultUnmapped(state.Config.Equipment()->Mappings);
    // Before loadState, so that values from the file are laid over it and not the other way round.
    Data.Setpoints.Mode.Set(ModeOff);
    if (const auto loaded = loadState(); !loaded)
        Logf("[switchboard] WARNING: Failed to load state: {}", loaded.error());
    Data.WriteStartValues();

    // The saved state may be older than the configuration.
    general = nullptr;
    // With both pointers null, followConfiguration takes the current configuration for a new one
    // and applies it, even if an event did so before the state was loaded.
    equipment = nullptr;
    followConfiguration();
    initialized = true;

    Stats.StartCollecting();
    // Last, when the table is mapped and the statistics are listening for the changes that the
    // first readings bring.
    Buses.ReinitDevices();
}

void Switchboard::DefaultUnmapped() {
    // First, or a reading that is still on its way would land on a value that has just been unwired.
    followConfiguration();
    Data.DefaultUnmapped(equipment->Mappings);
    Buses.Resync();
}

void Switchboard::followConfiguration() {
    // exchange() stores the new pointer and returns the old, so a call without a new configuration
    // does nothing. Equipment and general settings are compared separately, and a change to one
    // does not redo the other.
    if (const auto current = state.Config.Equipment(); std::exchange(equipment, current) != current) {
        // Before the buses, whose modules look their mappings up in the table as they are
        // reconfigured.
        Data.ApplyMappings(equipment->Mappings);
        Buses.Reconfigure(equipment);
    }
    if (const auto current = state.Config.General(); std::exchange(general, current) != current)
        cacheConfigInfo(*general);
}

void Switchboard::cacheConfigInfo(const dtos::GeneralConfig& config) {
    Data.IsFreezer =
        std::ranges::any_of(freezerTypes, [&](std::string_view type) { return config.System.Offers(type); });
    Data.NumEvaps = EvaporatorCount(config);
    Logf("[switchboard] Freezer: {}, Evap count: {}", Data.IsFreezer, Data.NumEvaps);
}

void Switchboard::everySecond() {
    Data.PendingAlarm.SetBool(state.Alarms.NumUnacknowledged() > 0);

    const double measured = Data.HReal.Get();
    const bool smoothed = !Data.Simulate.GetBool() && Data.Setpoints.Mode.Get() != ModeOff;
    // A rise shows at once, a fall by 0.2 a second: from 80 with 70 measured, the display reads
    // 79.8, then 79.6, and arrives after 50 seconds. Simulated values and those in ModeOff are
    // shown as they are.
    Data.H.Set(smoothed ? std::max(measured, Data.H.Get() - shownHumidityFallPerSecond) : measured);
}

Result<> Switchboard::loadState() {
    // Filled first and copied to the table only after a successful load, so a damaged file leaves
    // the table alone. A missing file is no error, as on a first start.
    SavedState saved;
    switch (stateFile.Load(saved)) {
        case files::Condition::Missing:
            return {};
        case files::Condition::Unreadable:
            return Wrap(*stateFile.Fault(), "Failed to open '{}'", StateFile);
        case files::Condition::Damaged:
            return Wrap(*stateFile.Fault(), "Failed to decode '{}'", StateFile);
        default:
            break;
    }
    Data.FromMap(saved.Values);
    Data.Counters = saved.Counters;
    Logf("[switchboard] Loaded state");
    return {};
}

Result<> Switchboard::SaveState() {
    // A start that failed before Init must not wipe the counters.
    if (!initialized) return {};
    return stateFile.Save(SavedState{Data.ToMap(), Data.Counters});
}

}  // namespace morva::switchboard
