#include "pubsub/hub.h"

#include <atomic>

#include "utils/fault.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::pubsub {

struct Subscriber {
    const std::string Name;
    dispatch::Executor& Executor;
    const std::function<void(const void*)> OnValue;
    const dispatch::Job OnLoss;
    std::atomic<bool> Subscribed = true;
    std::vector<std::shared_ptr<const void>> Queue;
    bool Lost = false;
    /// A delivery is posted or running; there is never a second, which keeps the order on a pool too.
    bool Awake = false;
};

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        Unsubscribe();
        hub = std::move(other.hub);
        subscriber = std::move(other.subscriber);
    }
    return *this;
}

void Subscription::Unsubscribe() {
    if (const auto leaving = std::exchange(subscriber, nullptr)) hub->Remove(leaving);
}

void Hub::Publish(const std::shared_ptr<const void>& value, const Subscription* mute) {
    std::vector<std::string> full;
    {
        const std::scoped_lock lock(mutex);
        for (const auto& subscriber : subscribers) {
            if (mute && mute->subscriber == subscriber) continue;
            if (subscriber->Queue.size() >= capacity) {
                subscriber->Lost = true;
                full.push_back(subscriber->Name);
                continue;
            }
            subscriber->Queue.push_back(value);
            if (!std::exchange(subscriber->Awake, true)) wake(subscriber);
        }
    }
    for (const std::string& subscriberName : full) {
        Logf("[pubsub] Publisher for {} (subscriber {}) dropped value {} due to full channel", utils::Quote(name),
             utils::Quote(subscriberName), describe(value.get()));
    }
}

Subscription Hub::Subscribe(std::string subscriberName, dispatch::Executor& executor,
                            std::function<void(const void*)> onValue, dispatch::Job onLoss) {
    auto subscriber =
        std::make_shared<Subscriber>(std::move(subscriberName), executor, std::move(onValue), std::move(onLoss));
    const std::scoped_lock lock(mutex);
    subscribers.push_back(subscriber);
    return {shared_from_this(), std::move(subscriber)};
}

void Hub::Remove(const std::shared_ptr<Subscriber>& subscriber) {
    const std::scoped_lock lock(mutex);
    subscriber->Subscribed = false;
    std::erase(subscribers, subscriber);
}

void Hub::wake(const std::shared_ptr<Subscriber>& subscriber) {
    subscriber->Executor.Post([self = shared_from_this(), subscriber] { self->deliver(subscriber); });
}

void Hub::deliver(const std::shared_ptr<Subscriber>& subscriber) {
    std::unique_lock lock(mutex);
    const auto batch = std::exchange(subscriber->Queue, {});
    const bool lost = std::exchange(subscriber->Lost, false);
    lock.unlock();

    for (const auto& value : batch) {
        if (subscriber->Subscribed) std::ignore = utils::Guard("pubsub", [&] { subscriber->OnValue(value.get()); });
    }
    if (lost && subscriber->Subscribed && subscriber->OnLoss) std::ignore = utils::Guard("pubsub", subscriber->OnLoss);

    // What came meanwhile waits its turn behind the executor's other jobs.
    lock.lock();
    subscriber->Awake = subscriber->Subscribed && !subscriber->Queue.empty();
    if (subscriber->Awake) wake(subscriber);
}

}  // namespace morva::pubsub
