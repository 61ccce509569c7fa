#pragma once

#include <functional>

#include "backup/worker.h"
#include "dispatch/dispatcher.h"
#include "dtos/maintenance.h"
#include "platform/zip_reader.h"
#include "restart/restart.h"
#include "state/state.h"

namespace morva::switchboard {
class TheData;
}

namespace morva::hmi {

/// Restores an archive, stops the cabinet and has the program start again on the restored files.
class Restorer {
public:
    struct Hooks {
        /// On the dispatcher.
        dispatch::Job StopControl;
        /// Tells the browsers, too. From any thread.
        std::function<void(restart::Options)> Restart;
    };

    Restorer(State& state, Path tempDir, const switchboard::TheData& data, backup::Worker& worker,
             dispatch::Dispatcher& dispatcher, Hooks hooks);

    /// Queues the restore. How it went shows in the log, and in the restart. `source` is the archive's file, which
    /// goes when the restore ends if the options say so. Safe to use from any thread.
    Result<> Start(platform::ZipReader archive, const dtos::RestoreOptions& options, const Path& source = {});

private:
    void run(const platform::ZipReader& archive, const dtos::RestoreOptions& options, const std::stop_token& stop);
    static void removeSource(const dtos::RestoreOptions& options, const Path& source);
    void restartOnRestoredFiles();

    State& state;
    const Path tempDir;
    const switchboard::TheData& data;
    backup::Worker& worker;
    dispatch::Dispatcher& dispatcher;
    const Hooks hooks;
    bool restarting = false;  // the worker's
};

}  // namespace morva::hmi
