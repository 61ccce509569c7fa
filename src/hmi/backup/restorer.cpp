/*
 * Carries out a restore on the backup worker and then has the program restart on the new files.
 * Start queues the job; the job prepares and applies the archive, and once the swap of files has
 * begun it stops control on the dispatcher, replaces the saved values and asks for the restart.
 */
#include "hmi/backup/restorer.h"

#include "backup/restore.h"
#include "switchboard/switchboard.h"
#include "utils/log.h"

namespace morva::hmi {

Restorer::Restorer(State& state, Path tempDir, const switchboard::TheData& data, backup::Worker& worker,
                   dispatch::Dispatcher& dispatcher, Hooks hooks)
    : state(state),
      tempDir(std::move(tempDir)),
      data(data),
      worker(worker),
      dispatcher(dispatcher),
      hooks(std::move(hooks)) {}

// The job owns the archive until it ends. The source file is removed after the run, whatever came
// of it.
Result<> Restorer::Start(platform::ZipReader archive, const dtos::RestoreOptions& options, const Path& source) {
    const Result<> queued =
        worker.Post([this, archive = std::move(archive), options, source](const std::stop_token& stop) {
            run(archive, options, stop);
            removeSource(options, source);
        });
    // The job will not run, so the file has to go here.
    if (!queued) removeSource(options, source);
    return queued;
}

void Restorer::removeSource(const dtos::RestoreOptions& options, const Path& source) {
    if (options.RemoveSource && !source.empty()) std::ignore = utils::RemoveFile(source);
}

void Restorer::run(const platform::ZipReader& archive, const dtos::RestoreOptions& options,
                   const std::stop_token& stop) {
    // A restore queued behind one that has swapped files would otherwise change them again before
    // the restart comes.
    if (restarting) return Logf("[backup] restore failed: another restore has just been made");
    {
        // The block ends the life of `restore` before the restart is asked for.
        backup::Restore restore(state, tempDir, options);
        Result<> restored = restore.Prepare(archive, stop);
        // Only Prepare gets the stop token, so a stop request does not reach Apply through it.
        if (restored) restored = restore.Apply();

        if (restored) {
            Logf("[backup] *********** restore complete ***********");
        } else {
            Logf("[backup] restore failed: {}", restored.error());
            // Only a restart opens the database again and finishes the swap.
            if (!restore.HasBegunSwap()) return;
        }
    }
    restartOnRestoredFiles();
}

void Restorer::restartOnRestoredFiles() {
    restarting = true;
    // This fails only when the service is stopping anyway.
    const Result<std::string> simulated = dispatcher.Do([this] {
        // Control stops before the simulation is read, in one job on the dispatcher, so nothing
        // else there runs between the two.
        hooks.StopControl();
        return switchboard::SimulationState(data);
    });

    // The saved values describe a cabinet that is no more, as did the files that the swap has removed.
    const Path savedValues = state.DataDir / switchboard::StateFile;
    // Removed first, so that no old values remain if the write below fails or there is no
    // simulation to keep.
    std::ignore = utils::RemoveFile(savedValues);
    if (simulated && !simulated->empty()) {
        if (const auto saved = utils::WriteViaTemp(savedValues, 0644, *simulated); !saved) {
            Logf("[backup] Could not keep the simulation on: {}", saved.error());
        }
    }

    Logf("[backup] Requesting restart after restore");
    // Saving the state on the way out would put the old cabinet's values over the file just
    // prepared.
    hooks.Restart({.Reason = "restore", .SkipStateSave = true, .Delay = 500ms, .EstimatedDuration = 5s});
}

}  // namespace morva::hmi
