#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/executor.h"

namespace morva::dispatch {

/// A fixed number of threads for work that blocks. Jobs begin in the order posted; one that throws is logged.
class Pool final : public Executor {
public:
    Pool(std::string name, int threadCount);
    ~Pool() { Stop(); }

    void Post(Job job) override;

    /// Every wait inside a job should end on this.
    std::stop_token StopToken() const { return stopping.get_token(); }

    /// Waits until no job is queued or running.
    void Drain();

    /// Drops the jobs that have not begun, asks the running ones to stop and waits for them.
    void Stop();

private:
    void work();

    const std::string name;
    std::stop_source stopping;
    std::mutex mutex;
    std::condition_variable_any posted;
    std::condition_variable finished;
    std::deque<Job> queue;
    int running = 0;
    std::vector<std::jthread> threads;
};

}  // namespace morva::dispatch
