#pragma once

#include <cstdint>
#include <random>

#include "sm/auto_start.h"
#include "sm/engine.h"
#include "sm/storage/defrost/experience.h"
#include "sm/watchdog.h"
#include "switchboard/switchboard.h"

namespace morva::sm {

/// Everything that controls the cabinet's climate, built and wired. Making it reads nothing and switches nothing. Owned
/// by the dispatcher.
class Control {
public:
    struct StartOptions {
        /// The process has been restarted by a software update.
        bool AfterUpdate = false;
        bool HardwareWatchdog = false;
        /// 0 when systemd's watchdog is off.
        platform::Duration SystemdWatchdog{};
    };

    /// Registers "GetCurvePoints" and "FindAutoProgramCandidate". The same seed gives the same run. The records of past
    /// weeks are read on `reads`.
    Control(dispatch::Dispatcher& dispatcher, dispatch::Executor& reads, State& state, Clients& clients,
            switchboard::Switchboard& switchboard, std::uint64_t seed);

    /// Once, when the database is open and the switchboard has started. Starts the engine when a browser is there to
    /// show its first prompts, or after a minute without one, and then calls `started`.
    void StartWithFirstClient(StartOptions options, dispatch::Job started = {});
    void FirstClientConnected();

    /// Queues the run state and the simulated climate for writing. Failures are logged.
    void SaveState();

private:
    void startIfWaiting(std::string_view occasion);

    dispatch::Dispatcher& dispatcher;
    std::mt19937_64 random;
    Callback callback;

public:
    const sm::Context Context;
    sm::Devices Devices{Context};
    storage::defrost::Experience DefrostExperience;
    indication::Controller Indication;
    timers::Timers Timers;
    simulation::Simulation Simulation;
    sm::Engine Engine;
    sm::Watchdog Watchdog;

private:
    AutoStart autoStart;
    bool clientConnected = false;
    dispatch::Job start;
    dispatch::Timer patience;
};

}  // namespace morva::sm
