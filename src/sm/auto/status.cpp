/*
 * Turns the controller's state into what the browsers are shown. publishStatus sends the plan with
 * its program and phase lengths, publishUpdate the current step and how far its phase has come.
 * Both only read the run, so they have to be called after a change, not before it.
 */
#include <cmath>

#include "dtos/auto_status.h"
#include "sm/auto/controller.h"
#include "utils/log.h"

namespace morva::sm::automatic {

Status Controller::Status() const {
    return {run.Slot, currentPhase(), phase ? static_cast<float>(phase->Controller->Progress()) : 0};
}

void Controller::publishStatus(bool force) const {
    const dtos::AutoStatus status{.Slot = run.Slot,
                                  .Data = run.Data,
                                  .BakingTime = platform::ToUnix(run.BakingTime),
                                  .DSTTransition = run.DSTTransition,
                                  .Times = {{"storage2", run.Phases.Storage2.count()},
                                            {"thawing", run.Phases.Thawing.count()},
                                            {"proofing", run.Phases.Proofing.count()},
                                            {"cooling", run.Phases.Cooling.count()}}};
    context.Objects.AutoStatus.Set(status, force);
    Logf("[sm/auto] Published status");
}

void Controller::publishUpdate(bool waitingOnDoor) const {
    dtos::AutoUpdate update{
        .State = static_cast<int>(state), .Timer = 0, .WaitingOnDoor = waitingOnDoor, .EndTimes = phaseEndTimes};
    // Without a phase, the update keeps its default start, phase and end.
    if (phase) {
        update.Start = phase->Start;
        update.Phase = phase->Number;
        const PhaseController& running = *phase->Controller;
        // A fixed end comes first. Failing that, the time left is counted from now: 900 seconds at
        // 05:00 give 05:15. With neither, progress goes out in whole hundredths, 0.4567 as 0.46.
        if (const auto end = running.EndTime()) {
            update.End = platform::ToUnix(*end);
        } else if (const auto left = running.Remaning()) {
            update.End = context.UnixAfter(platform::ToSeconds(*left));
        } else {
            // Pre-cooling goes by temperature, not by the clock.
            update.Progress = static_cast<float>(std::round(running.Progress() * 100) / 100);
        }
    }
    context.Objects.AutoUpdate.Set(update);
}

}  // namespace morva::sm::automatic
