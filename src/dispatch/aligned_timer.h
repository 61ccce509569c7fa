#pragma once

#include <functional>

#include "dispatch/dispatcher.h"

namespace morva::dispatch {

/// Ticks `offset` after each whole multiple of `period` on the wall clock, and tells the job that multiple. Ticks that
/// a busy dispatcher has missed are skipped. Owned by the dispatcher.
class AlignedTimer {
public:
    AlignedTimer(Dispatcher& dispatcher, std::chrono::seconds period, platform::Duration offset,
                 std::function<void(platform::Timestamp)> job)
        : dispatcher(dispatcher), period(period), offset(offset), job(std::move(job)) {
        arm();
    }
    AlignedTimer(const AlignedTimer&) = delete;
    AlignedTimer& operator=(const AlignedTimer&) = delete;

private:
    void arm() {
        const platform::Timestamp now = dispatcher.Clock().Wall();
        const platform::Timestamp next = now - now.time_since_epoch() % period + period;
        timer = dispatcher.After(next - now + offset, [this, next] {
            arm();
            job(next);
        });
    }

    Dispatcher& dispatcher;
    const std::chrono::seconds period;
    const platform::Duration offset;
    const std::function<void(platform::Timestamp)> job;
    Timer timer;
};

}  // namespace morva::dispatch
