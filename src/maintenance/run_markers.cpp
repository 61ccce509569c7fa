/*
 * Keeps marker files that outlive a run only if it ended without Remove. While the app runs, a
 * thread keeps touching .running, so its modification time tells about when the run ended, and the
 * stored boot id tells a restart of the program from a loss of power. RecordUncleanShutdownAlarm
 * has to come before StartRunningHeartbeat, which overwrites what it reads.
 */
#include "maintenance/run_markers.h"

#include "platform/file_time.h"
#include "platform/thread.h"
#include "utils/log.h"

namespace morva {

using sm::alarm::Code;

namespace {

// Also how far the alarm's time can be off: a run that dies 59 s after a beat is reported 59 s too
// early.
constexpr auto heartbeatInterval = 60s;

}  // namespace

RunMarkers::RunMarkers(const platform::Machine& machine, State& state, dispatch::Dispatcher& dispatcher)
    : bootIdSource(machine.At("/proc/sys/kernel/random/boot_id")),
      running(state.WorkDir / ".running"),
      runningBootId(state.WorkDir / ".running.bootid"),
      subFloorHeating(state.DataDir / ".subfloor_heating_on"),
      alarms(state.Alarms),
      clock(dispatcher.Clock()) {}

void RunMarkers::RecordUncleanShutdownAlarm(bool wasInStandby) {
    if (const auto lastHeartbeat = platform::ModifiedAt(running); lastHeartbeat && !wasInStandby) {
        const std::string bootId = utils::ReadTrimmed(runningBootId);
        // A stored id that is missing or empty proves nothing, so it counts as another boot and
        // raises PowerFailure.
        const bool sameBoot = !bootId.empty() && bootId == utils::ReadTrimmed(bootIdSource);
        alarms.Set(sameBoot ? Code::RestartAlarm : Code::PowerFailure, sm::alarm::WithTime(*lastHeartbeat));
    }
    // The ground under a freezer heaves once it has frozen, whatever the mode.
    if (utils::Exists(subFloorHeating)) {
        alarms.Set(Code::SubFloorHeatingPowerLoss);
        // Removed once reported, so that the next start does not raise the alarm again for the
        // same outage.
        std::ignore = utils::RemoveFile(subFloorHeating);
    }
}

void RunMarkers::StartRunningHeartbeat() {
    const auto beat = [this] {
        if (const auto touched = platform::Touch(running); !touched)
            Logf("[main] Error updating .running: {}", touched.error());
    };

    // The first beat reports a failure.
    std::ignore = utils::WriteFile(running, "", 0666);
    if (const std::string bootId = utils::ReadTrimmed(bootIdSource); !bootId.empty()) {
        if (const auto written = utils::WriteFile(runningBootId, bootId + "\n"); !written) {
            Logf("[main] Error writing .running.bootid: {}", written.error());
        }
    }
    beat();
    heartbeat = platform::StartThread("heartbeat", [this, beat](const std::stop_token& stop) {
        while (clock.SleepFor(heartbeatInterval, stop)) beat();
    });
}

void RunMarkers::Remove() {
    // The thread goes first, so that no beat touches a marker that has just been removed.
    platform::StopThread(heartbeat);
    for (const Path& marker : {running, runningBootId, subFloorHeating}) std::ignore = utils::RemoveFile(marker);
}

}  // namespace morva
