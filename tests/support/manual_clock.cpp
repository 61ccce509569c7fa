/*
 * Lets a test own the time: a waiting thread records its deadline in a shared set, and the test's
 * thread reads that set to decide how far to advance. Lockstep does without a second thread by
 * alternating pending dispatcher work with jumps to the next due moment.
 */
#include "support/manual_clock.h"

#include "utils/fault.h"
#include "utils/lifetime.h"

namespace morva::testing {

// Advance notifies nobody, so the wait polls every 200 µs of real time; `lock` is released during
// each poll, `mutex` before the first.
bool ManualClock::WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                            const std::stop_token& stop, platform::Time deadline,
                            const std::function<bool()>& ready) const {
    std::unique_lock registry(mutex);
    // A multiset lets two threads wait for the same deadline, and each erases only its own entry.
    const auto entry = deadlines.insert(deadline);
    registry.unlock();
    const utils::OnExit leave([&] {
        registry.lock();
        deadlines.erase(entry);
    });
    while (!ready() && !stop.stop_requested() && Now() < deadline) changed.wait_for(lock, 200us);
    return ready();
}

platform::Duration ManualClock::WakeNextSleeper() {
    platform::Duration step{};
    const bool found = Eventually([&] {
        const std::scoped_lock lock(mutex);
        // Skips deadlines already reached, whose threads may not have left WaitUntil yet.
        const auto next = deadlines.upper_bound(Now());
        if (next == deadlines.end() || *next == platform::Time::max()) return false;
        step = *next - Now();
        return true;
    });
    utils::Assert(found, "no thread went to sleep");
    Advance(step);
    return step;
}

void Lockstep::Run(platform::Duration duration) {
    RunUntil([] { return false; }, duration);
}

bool Lockstep::RunUntil(const std::function<bool()>& done, platform::Duration limit) {
    const platform::Time end = Clock.Now() + limit;
    while (true) {
        // Runs before the limit check, so work due exactly at `end` still happens.
        Dispatcher.RunPending();
        if (done()) return true;
        if (Clock.Now() >= end) return false;
        // With 10s left, a job due in 4s gives a step of 4s and one due in 15s gives 10s; an
        // overdue job gives zero, never a step back.
        Clock.Advance(std::max(std::min(Dispatcher.NextDue().value_or(end), end), Clock.Now()) - Clock.Now());
    }
}

bool Lockstep::Await(const std::function<bool()>& done) {
    return Eventually([&] {
        Dispatcher.RunPending();
        return done();
    });
}

bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

}  // namespace morva::testing
