/*
 * Limits how many jobs wait for the backup thread; counting before posting keeps concurrent
 * callers from sharing the last place.
 */
#include "backup/worker.h"

namespace morva::backup {

Result<> Worker::Post(Job job) {
    constexpr int capacity = 100;
    if (++queued > capacity) {
        --queued;
        return Fail("too many backup jobs are waiting");
    }
    thread.Post([this, job = std::move(job)] {
        --queued;
        job(thread.StopToken());
    });
    return {};
}

}  // namespace morva::backup
