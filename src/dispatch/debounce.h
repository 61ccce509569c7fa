#pragma once

#include "dispatch/dispatcher.h"

namespace morva::dispatch {

/// Turns a burst of notices into one run of an action: after a quiet delay, or at once when `maxNotices` have gathered.
/// Owned by the dispatcher.
class DebounceTrigger {
public:
    DebounceTrigger(Dispatcher& dispatcher, platform::Duration delay, int maxNotices, Job action)
        : dispatcher(dispatcher), delay(delay), maxNotices(maxNotices), action(std::move(action)) {}

    void Notify() {
        if (++pending >= maxNotices) return fire();
        quiet = dispatcher.After(delay, [this] { fire(); });
    }

private:
    void fire() {
        quiet.Stop();
        pending = 0;
        action();
    }

    Dispatcher& dispatcher;
    const platform::Duration delay;
    const int maxNotices;
    const Job action;
    int pending = 0;
    Timer quiet;
};

}  // namespace morva::dispatch
