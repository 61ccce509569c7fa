#pragma once

#include <atomic>
#include <functional>
#include <stop_token>

#include "dispatch/pool.h"
#include "utils/result.h"

namespace morva::backup {

/// The one thread on which backups, restores and database flushes run, so that no two of them ever overlap. Safe to use
/// from any thread.
class Worker {
public:
    using Job = std::function<void(const std::stop_token& stop)>;

    /// Never waits: a full queue is a failure.
    Result<> Post(Job job);

    /// Waits until no job is queued or running.
    void Drain() { thread.Drain(); }

    /// Drops the queued jobs, asks the running one to stop and waits for it.
    void Stop() { thread.Stop(); }

private:
    std::atomic<int> queued = 0;
    dispatch::Pool thread{"backup", 1};
};

}  // namespace morva::backup
