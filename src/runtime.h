#pragma once

#include "dispatch/dispatcher.h"
#include "dispatch/pool.h"
#include "platform/commands.h"
#include "platform/io_thread.h"

namespace morva {

/// The clock, the host's commands and the threads that all packages share.
struct Runtime {
    platform::SystemClock Clock;
    platform::SystemCommands Commands{Clock};
    platform::IoThread Io{Clock};
    dispatch::Dispatcher Dispatcher{Clock};

    // Pools of their own, so that neither a scan, a slow download nor an upload keeps a graph waiting.

    /// Database range reads and the interface's files: short, and somebody is looking at the screen.
    dispatch::Pool Reads{"reads", 2};
    /// Commands and other slow work.
    dispatch::Pool Tasks{"tasks", 4};
    /// HTTP downloads and exports.
    dispatch::Pool Transfers{"transfers", 2};
    /// Uploaded backups, each while it comes in: one more than may be in flight at once (hmi::BackupTransfers), so
    /// that a newcomer can be admitted.
    dispatch::Pool Uploads{"uploads", 4};

    /// The loggers' writes to the database, in their order.
    dispatch::Pool Recorder{"recorder", 1};

    /// After this nothing runs that could refer to a package's state, so that state can be destroyed.
    void Stop() {
        Dispatcher.Stop();
        // A transfer that is cut short still needs the socket thread.
        for (dispatch::Pool* pool : {&Uploads, &Transfers, &Reads, &Tasks, &Recorder}) pool->Stop();
        Io.Stop();
    }
};

}  // namespace morva
