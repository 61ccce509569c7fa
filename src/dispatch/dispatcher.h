#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dispatch/executor.h"
#include "platform/clock.h"
#include "utils/result.h"

namespace morva::dispatch {

class Timer;

/// The thread that owns the cabinet's mutable state. It runs jobs one at a time in the order posted; a job that throws
/// is logged and the next one runs. A job never waits for the network, a bus, a command or a long read.
class Dispatcher final : public Executor {
public:
    explicit Dispatcher(const platform::Clock& clock) : clock(clock) {}
    ~Dispatcher() { Stop(); }

    /// Jobs posted before this wait for it. Beside the main one, each serial bus has a dispatcher of its own.
    void Start(const std::string& actor = "main");
    /// No job begins after this, and whoever waits in Do or Within for one is released.
    void RequestStop();
    /// The same, and waits for the running job.
    void Stop();

    void Post(Job job) override;

    /// Runs `work` as a job and waits for its result. Fails when it throws or the dispatcher stops. Not from a job.
    template <class Work, class T = std::invoke_result_t<Work>>
    Result<T> Do(Work work) {
        if constexpr (std::is_void_v<T>) {
            return runAndWait(std::ref(work));
        } else {
            std::optional<T> result;
            TRY(runAndWait([&] { result.emplace(work()); }));
            return Result<T>(tl::in_place, std::move(*result));
        }
    }

    /// Whether the job has ended, well or badly, within the limit. It may still run afterwards. Not from a job.
    bool Within(platform::Duration limit, Job job);

    /// Runs the job once, after the delay.
    Timer After(platform::Duration delay, Job job);

    /// Runs the job every interval, first after one. Runs that a busy dispatcher has missed are not made up for.
    Timer Periodic(platform::Duration interval, Job job);

    const platform::Clock& Clock() const { return clock; }

    // In place of Start, for running in lockstep with a manual clock.

    /// Runs jobs and due timers on the calling thread until there are none.
    void RunPending();
    std::optional<platform::Time> NextDue() const;

private:
    friend class Timer;

    struct Scheduled {
        Job Work;
        std::optional<platform::Duration> Interval;
        platform::Time Due;
        std::atomic<bool> Pending = true;
    };
    struct Queued {
        Job Work;
        std::shared_ptr<Scheduled> Timed;
    };
    class Completion;

    Result<> runAndWait(Job job);
    std::shared_ptr<Completion> postWatched(Job job);
    Timer schedule(platform::Duration delay, std::optional<platform::Duration> interval, Job job);
    void cancel(Scheduled& scheduled);
    bool runNext();
    void queueDueTimers();
    void waitForWork(const std::stop_token& stop);

    const platform::Clock& clock;
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<Queued> queue;
    std::multimap<platform::Time, std::shared_ptr<Scheduled>> timers;
    bool stopped = false;
    std::atomic<std::thread::id> runner;
    std::jthread thread;
};

/// Keeps a delayed or periodic job alive; it must not outlive its dispatcher. Once it is stopped, replaced or destroyed
/// on the dispatcher the job never runs again, so the job may refer to the timer's owner.
class [[nodiscard]] Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    ~Timer() { Stop(); }

    void Stop();
    /// Whether the job is still to run.
    bool Active() const { return scheduled && scheduled->Pending; }

private:
    friend class Dispatcher;
    Timer(Dispatcher& dispatcher, std::shared_ptr<Dispatcher::Scheduled> scheduled)
        : dispatcher(&dispatcher), scheduled(std::move(scheduled)) {}

    Dispatcher* dispatcher = nullptr;
    std::shared_ptr<Dispatcher::Scheduled> scheduled;
};

}  // namespace morva::dispatch
