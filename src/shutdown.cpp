#include <cstdlib>

#include "app.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "utils/log.h"

namespace morva {
namespace {

constexpr auto dispatcherLimit = 5s;
// Whatever a thread waits on, the stop ends before systemd's own limit (TimeoutStopSec, 60 s) kills the program
// without a word in the log.
constexpr auto stopLimit = 50s;

}  // namespace

int App::RunUntilShutdown() {
    waitForEnd();
    std::jthread deadline = platform::StartThread("stop-deadline", [this](const std::stop_token& stop) {
        if (!runtime.Clock.SleepFor(stopLimit, stop)) return;
        Logf("[main] The shutdown has not ended within {}: ending the program now", utils::FormatDuration(stopLimit));
        std::_Exit(1);
    });
    selfTest.Stop();
    host.Stop();

    const bool saveState = !restarts.Pending().value_or(restart::Options{}).SkipStateSave;
    const bool stopped = stopDispatcher(saveState);

    state.Writer.Flush();
    runtime.Recorder.Drain();
    host.Discovery.Close();

    maintenance.Worker.Stop();
    maintenance.RamDisk.PersistDatabaseOnShutdown();
    maintenance.RunMarkers.Remove();
    state.Database.Close();
    Logf("[main] Shutdown complete");
    platform::StopThread(deadline);

    // Stopping the threads ends the commands that they run, which must not outlive the process.
    if (stopped) runtime.Stop();
    const std::optional<restart::Options> restart = restarts.Pending();
    const int status = restart ? restart::Relaunch(*restart, launch, runtime.Commands) : 0;
    // A job that is stuck may still use any state, so none may be destroyed.
    if (!stopped) std::_Exit(status);
    return status;
}

void App::waitForEnd() {
    std::optional<std::string_view> signal = signalDuringStart;
    while (!signal && !restarts.Pending()) signal = platform::WaitForSignal();

    if (!signal) {
        const restart::Options restart = *restarts.Pending();
        const platform::Time due = runtime.Clock.Now() + restart.Delay;
        Logf("[restart] Restart requested: {} (delay {}, strategy {})", restart.Reason,
             utils::FormatDuration(restart.Delay), Name(restart::Strategy(launch, runtime.Commands)));
        while (!signal && runtime.Clock.Now() < due) signal = platform::WaitForSignal(due - runtime.Clock.Now());
        if (!signal) return Logf("[main] Starting shutdown for restart ({})...", restart.Reason);
    }
    Logf("[main] Starting shutdown ({})...", *signal);
}

/// False when the dispatcher is stuck in a job.
bool App::stopDispatcher(bool saveState) {
    dispatch::Dispatcher& dispatcher = runtime.Dispatcher;
    const bool ended = dispatcher.Within(dispatcherLimit, [this, saveState] {
        // No control tick may follow the saving of the state.
        runtime.Dispatcher.RequestStop();
        stopOnDispatcher(saveState);
    });
    if (ended) {
        dispatcher.Stop();
    } else {
        Logf("[main] Dispatch unavailable during shutdown; skipping dispatch-bound cleanup");
        dispatcher.RequestStop();
    }
    return ended;
}

void App::stopOnDispatcher(bool saveState) {
    modbusSlave.Stop();
    if (!saveState) {
        Logf("[main] Skipping state save (restore in progress)");
    } else {
        if (const auto saved = equipment.Switchboard.SaveState(); !saved)
            Logf("[main] Error saving state: {}", saved.error());
        control.SaveState();
    }
    control.Watchdog.Disarm();
    maintenance.Watchdog.SwitchOff();
    clients.Sessions.CloseAll();
}

App::~App() {
    host.Stop();
    runtime.Stop();
    maintenance.Worker.Stop();
    // The sink refers to what is about to be destroyed.
    utils::SetLogSink(nullptr);
}

}  // namespace morva
