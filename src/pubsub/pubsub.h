#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dispatch/executor.h"
#include "pubsub/hub.h"

namespace morva::pubsub {

/// A named hub that carries values from any thread to its subscribers. Publishing never waits: each subscriber has a
/// bounded queue, is woken on its own executor, and loses what does not fit. Values arrive in the order published.
template <class T>
class PubSub {
public:
    static constexpr std::size_t DefaultCapacity = 100;

    /// `describe` names a lost value in the log, so it must leave out anything secret.
    PubSub(std::string name, std::function<std::string(const T&)> describe, std::size_t capacity = DefaultCapacity)
        : hub(std::make_shared<Hub>(std::move(name), capacity, [describe = std::move(describe)](const void* value) {
              return describe(*static_cast<const T*>(value));
          })) {}

    /// `mute` is a subscriber that must not get this value, as a rule the one that it came from.
    void Publish(T value, const Subscription* mute = nullptr) {
        hub->Publish(std::make_shared<const T>(std::move(value)), mute);
    }

    /// `onLoss` runs, on the same executor, once the subscriber has caught up after losing values.
    Subscription Subscribe(std::string name, dispatch::Executor& executor, std::function<void(const T&)> onValue,
                           dispatch::Job onLoss = {}) {
        auto deliver = [onValue = std::move(onValue)](const void* value) { onValue(*static_cast<const T*>(value)); };
        return hub->Subscribe(std::move(name), executor, std::move(deliver), std::move(onLoss));
    }

private:
    std::shared_ptr<Hub> hub;
};

}  // namespace morva::pubsub
