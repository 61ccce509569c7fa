/*
 * Worker threads take jobs from one shared queue under the mutex and run them unlocked. The count
 * of running jobs lets Drain tell an empty queue from finished work.
 */
#include "dispatch/pool.h"

#include "platform/thread.h"
#include "utils/fault.h"

namespace morva::dispatch {

Pool::Pool(std::string name, int threadCount) : name(std::move(name)) {
    for (int i = 0; i < threadCount; ++i) {
        threads.push_back(platform::StartThread(this->name, [this](const std::stop_token&) { work(); }));
    }
}

void Pool::Post(Job job) {
    {
        const std::scoped_lock lock(mutex);
        if (stopping.stop_requested()) return;
        queue.push_back(std::move(job));
    }
    posted.notify_one();
}

void Pool::Drain() {
    std::unique_lock lock(mutex);
    finished.wait(lock, [this] { return queue.empty() && running == 0; });
}

void Pool::Stop() {
    stopping.request_stop();
    threads.clear();
    // Declared before the lock, so the dropped jobs are destroyed after the mutex is released.
    std::deque<Job> dropped;
    const std::scoped_lock lock(mutex);
    dropped.swap(queue);
    finished.notify_all();
}

void Pool::work() {
    const std::stop_token stop = StopToken();
    std::unique_lock lock(mutex);
    while (posted.wait(lock, stop, [this] { return !queue.empty(); }) && !stop.stop_requested()) {
        Job job = std::move(queue.front());
        queue.pop_front();
        ++running;
        lock.unlock();
        // The exchanged temporary dies with this statement, so what the job captured is destroyed
        // before running goes down.
        std::ignore = utils::Guard(name, std::exchange(job, nullptr));
        lock.lock();
        --running;
        finished.notify_all();
    }
}

}  // namespace morva::dispatch
