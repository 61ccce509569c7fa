/*
 * Keeps at most one runNext on the pool, posted when the queue stops being empty and again after
 * each job while others wait.
 */
#include "dispatch/lane.h"

#include <utility>

#include "utils/lifetime.h"

namespace morva::dispatch {

void Lane::Post(Job job) {
    const std::scoped_lock lock(mutex);
    add(std::move(job));
}

void Lane::PostIfIdle(Job job) {
    const std::scoped_lock lock(mutex);
    if (queue.empty()) add(std::move(job));
}

void Lane::add(Job job) {
    queue.push_back(std::move(job));
    if (queue.size() == 1) pool.Post([this] { runNext(); });
}

void Lane::runNext() {
    std::unique_lock lock(mutex);
    // Leaves an empty entry at the front, so add sees no empty queue and posts no second runNext.
    const Job job = std::exchange(queue.front(), nullptr);
    lock.unlock();

    const utils::OnExit moveUp([&] {
        lock.lock();
        queue.pop_front();
        if (!queue.empty()) pool.Post([this] { runNext(); });
        lock.unlock();
    });
    job();
}

}  // namespace morva::dispatch
