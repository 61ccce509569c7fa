/*
 * Brings an answer and its listener together, whichever comes first: the early one is stored until
 * the other arrives. The listener is called with the mutex released, so it may use the promise
 * again.
 */
#include "ws/deferred.h"

namespace morva::ws {

Promise::~Promise() {
    if (waiting) waiting(Fail("the work was abandoned"));
}

void Promise::Keep(Result<Payload> answer) {
    std::unique_lock lock(mutex);
    if (std::exchange(kept, true)) return;
    if (!waiting) {
        early = std::move(answer);
        return;
    }
    // Emptied so that the destructor does not answer a second time.
    const Listener listener = std::exchange(waiting, nullptr);
    lock.unlock();
    listener(std::move(answer));
}

void Promise::Listen(Listener listener) {
    std::unique_lock lock(mutex);
    if (!early) {
        waiting = std::move(listener);
        return;
    }
    Result<Payload> answer = *std::exchange(early, std::nullopt);
    lock.unlock();
    listener(std::move(answer));
}

}  // namespace morva::ws
