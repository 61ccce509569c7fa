#pragma once

#include <thread>

#include "dispatch/dispatcher.h"
#include "platform/machine.h"
#include "state/state.h"

namespace morva {

/// The files by which a start can tell that the last run ended without a shutdown, and when. Owned by the dispatcher;
/// the heartbeat has a thread of its own, so that a stalled dispatcher does not look like a power cut.
class RunMarkers {
public:
    RunMarkers(const platform::Machine& machine, State& state, dispatch::Dispatcher& dispatcher);

    /// Raises the alarms that the last run's markers call for. `wasInStandby` goes by its saved mode.
    void RecordUncleanShutdownAlarm(bool wasInStandby);
    void StartRunningHeartbeat();

    /// At a clean shutdown, when the dispatcher has stopped. Ends the heartbeat.
    void Remove();

private:
    const Path bootIdSource;
    const Path running;
    const Path runningBootId;
    const Path subFloorHeating;
    sm::alarm::Store& alarms;
    const platform::Clock& clock;
    std::jthread heartbeat;
};

}  // namespace morva
