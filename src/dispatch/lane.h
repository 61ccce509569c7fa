#pragma once

#include <deque>
#include <mutex>

#include "dispatch/executor.h"

namespace morva::dispatch {

/// Runs its jobs on a pool one at a time, in the order posted. However many wait, they take one of the pool's threads.
/// The pool must have stopped before the lane is destroyed.
class Lane final : public Executor {
public:
    explicit Lane(Executor& pool) : pool(pool) {}

    void Post(Job job) override;
    /// For periodic work: does nothing while another job waits or runs.
    void PostIfIdle(Job job);

private:
    void add(Job job);
    void runNext();

    Executor& pool;
    std::mutex mutex;
    std::deque<Job> queue;  // the running job keeps its place at the front
};

}  // namespace morva::dispatch
