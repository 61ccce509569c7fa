#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/executor.h"

namespace morva::pubsub {

struct Subscriber;
class Hub;

/// Keeps a subscriber on its hub. Once it is ended, replaced or destroyed on the subscriber's executor, the handler
/// never runs again, so the handler may refer to the subscription's owner.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { Unsubscribe(); }

    void Unsubscribe();

private:
    friend class Hub;
    Subscription(std::shared_ptr<Hub> hub, std::shared_ptr<Subscriber> subscriber)
        : hub(std::move(hub)), subscriber(std::move(subscriber)) {}

    std::shared_ptr<Hub> hub;
    std::shared_ptr<Subscriber> subscriber;
};

/// The part of PubSub that does not depend on the type of its values.
class Hub : public std::enable_shared_from_this<Hub> {
public:
    Hub(std::string name, std::size_t capacity, std::function<std::string(const void*)> describe)
        : name(std::move(name)), capacity(capacity), describe(std::move(describe)) {}

    void Publish(const std::shared_ptr<const void>& value, const Subscription* mute);
    Subscription Subscribe(std::string subscriberName, dispatch::Executor& executor,
                           std::function<void(const void*)> onValue, dispatch::Job onLoss);
    void Remove(const std::shared_ptr<Subscriber>& subscriber);

private:
    void wake(const std::shared_ptr<Subscriber>& subscriber);
    void deliver(const std::shared_ptr<Subscriber>& subscriber);

    const std::string name;
    const std::size_t capacity;
    const std::function<std::string(const void*)> describe;
    std::mutex mutex;  // also guards the subscribers' queues
    std::vector<std::shared_ptr<Subscriber>> subscribers;
};

}  // namespace morva::pubsub
