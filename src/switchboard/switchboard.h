#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "state/state.h"
#include "switchboard/statistics.h"
#include "switchboard/table.h"
#include "switchboard/wiring.h"

namespace morva::switchboard {

/// Keeps the set points, the system values and the counters over a restart, in the data directory.
inline constexpr std::string_view StateFile = "switchboard_state.toml";

/// A state file that keeps a running simulation on, with the room as it is; empty when none runs.
std::string SimulationState(const TheData& data);

/// The table with what keeps it: its start and its saved state, the values that follow from the configuration, its
/// statistics and its buses. Owned by the dispatcher.
class Switchboard {
public:
    /// No port is opened before Init, and no thread runs for one that does not open.
    Switchboard(dispatch::Dispatcher& dispatcher, State& state, objects::Objects& objects, serial::Opener openPort);

    /// Once, when the configuration has been loaded.
    void Init();

    /// After the equipment configuration has been saved.
    void DefaultUnmapped();

    /// Queues the set points, the system values and the counters for writing.
    Result<> SaveState();

    TheData Data;
    Statistics Stats;
    Wiring Buses;

private:
    Result<> loadState();
    void followConfiguration();
    void cacheConfigInfo(const dtos::GeneralConfig& config);
    void everySecond();

    State& state;
    files::File stateFile;
    bool initialized = false;
    // What the table was last brought in line with.
    std::shared_ptr<const dtos::GeneralConfig> general;
    std::shared_ptr<const dtos::EquipmentConfig> equipment;
    dispatch::Timer ticking;
    pubsub::Subscription configChanges;
};

}  // namespace morva::switchboard
