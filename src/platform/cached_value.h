#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace morva::platform {

/// A value that is computed at most once per life time. Callers on other threads wait for the one computation.
template <class T>
class CachedValue {
public:
    CachedValue(const Clock& clock, Duration lifeTime, std::function<T()> compute)
        : clock(clock), lifeTime(lifeTime), compute(std::move(compute)) {}

    T Get() {
        const std::scoped_lock lock(mutex);
        const Time now = clock.Now();
        if (!value || now - lastUpdate >= lifeTime) {
            value = compute();
            lastUpdate = now;
        }
        return *value;
    }

    void Invalidate() {
        const std::scoped_lock lock(mutex);
        value.reset();
    }

private:
    const Clock& clock;
    const Duration lifeTime;
    const std::function<T()> compute;
    std::mutex mutex;
    std::optional<T> value;
    Time lastUpdate;
};

}  // namespace morva::platform
