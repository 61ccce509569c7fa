#pragma once

#include <atomic>
#include <set>

#include "dispatch/dispatcher.h"
#include "platform/clock.h"

namespace morva::testing {

/// A clock that moves only when the test moves it. It starts on Monday 2026-01-05 at 12:00 UTC.
class ManualClock final : public platform::Clock {
public:
    platform::Time Now() const override { return now; }
    platform::Timestamp Wall() const override { return platform::Add(wallAtZero, Now().time_since_epoch()); }
    bool WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                   const std::stop_token& stop, platform::Time deadline,
                   const std::function<bool()>& ready) const override;

    void Advance(platform::Duration duration) { now = Now() + duration; }
    /// Makes the wall clock jump; the monotonic one stays.
    void SetWall(platform::Timestamp wall) { wallAtZero = platform::Add(wall, -Now().time_since_epoch()); }

    /// Waits until another thread sleeps on this clock, moves to the end of that sleep, and returns how far that was.
    platform::Duration WakeNextSleeper();

private:
    std::atomic<platform::Time> now{platform::Time(1h)};
    std::atomic<platform::Timestamp> wallAtZero{platform::FromUnix(1767614400) - 1h};
    mutable std::mutex mutex;
    mutable std::multiset<platform::Time> deadlines;
};

/// A dispatcher that runs on the test's own thread, in step with a manual clock.
struct Lockstep {
    ManualClock Clock;
    dispatch::Dispatcher Dispatcher{Clock};

    /// Lets the time pass, running every job and timer at its moment.
    void Run(platform::Duration duration = {});
    /// The same until `done`, which is asked after every moment. False when `limit` passed first.
    bool RunUntil(const std::function<bool()>& done, platform::Duration limit);
    /// Runs what other threads post until `done`, with the clock standing still. False when they never get there.
    bool Await(const std::function<bool()>& done);
};

/// Waits in real time for another thread to bring something about. The limit is generous: it only ends a failed test.
bool Eventually(const std::function<bool()>& done);

}  // namespace morva::testing
