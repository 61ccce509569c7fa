#include "dispatch/dispatcher.h"

#include "platform/thread.h"
#include "utils/fault.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::dispatch {
namespace {

Result<> runGuarded(const Job& job) {
    return utils::Guard("dispatch", [&] {
        utils::Assert(job != nullptr, "[dispatch] nil function received");
        job();
    });
}

}  // namespace

/// How a job that somebody waits for has ended.
class Dispatcher::Completion {
public:
    /// The first outcome counts.
    void Settle(std::optional<Result<>> ran) {
        const std::scoped_lock lock(mutex);
        if (std::exchange(settled, true)) return;
        outcome = std::move(ran);
        changed.notify_all();
    }

    /// Empty when the job was dropped or the deadline came first.
    std::optional<Result<>> Wait(const platform::Clock& clock, platform::Time deadline) {
        std::unique_lock lock(mutex);
        clock.WaitUntil(changed, lock, {}, deadline, [this] { return settled; });
        return outcome;
    }

private:
    std::mutex mutex;
    std::condition_variable_any changed;
    bool settled = false;
    std::optional<Result<>> outcome;
};

void Dispatcher::Start(const std::string& actor) {
    thread = platform::StartThread("dispatch/" + actor, [this, actor](const std::stop_token& stop) {
        runner = std::this_thread::get_id();
        Logf("[dispatch] {} actor started", actor);
        while (!stop.stop_requested()) {
            if (!runNext()) waitForWork(stop);
        }
        Logf("[dispatch] {} actor stopped", actor);
    });
}

void Dispatcher::RequestStop() {
    // Destroyed outside the lock: what a job has captured may post or cancel on its way out.
    std::deque<Queued> dropped;
    std::vector<platform::Duration> periodic;
    {
        const std::scoped_lock lock(mutex);
        if (std::exchange(stopped, true)) return;
        dropped.swap(queue);
        // Said now, while the log still has its sink; the timers themselves may be let go much later.
        for (const auto& [due, scheduled] : timers)
            if (scheduled->Interval) periodic.push_back(*scheduled->Interval);
        for (const Queued& queued : dropped)
            if (queued.Timed && queued.Timed->Pending && queued.Timed->Interval)
                periodic.push_back(*queued.Timed->Interval);
    }
    for (const platform::Duration interval : periodic)
        Logf("[dispatch] Periodic({}) stopped", utils::FormatDuration(interval));
}

void Dispatcher::Stop() {
    RequestStop();
    platform::StopThread(thread);
}

void Dispatcher::Post(Job job) {
    {
        const std::scoped_lock lock(mutex);
        if (stopped) return;
        queue.push_back({std::move(job)});
    }
    changed.notify_one();
}

bool Dispatcher::Within(platform::Duration limit, Job job) {
    const platform::Time deadline = clock.Now() + limit;
    return postWatched(std::move(job))->Wait(clock, deadline).has_value();
}

Result<> Dispatcher::runAndWait(Job job) {
    return postWatched(std::move(job))->Wait(clock, platform::Time::max()).value_or(Fail("the dispatcher has stopped"));
}

std::shared_ptr<Dispatcher::Completion> Dispatcher::postWatched(Job job) {
    utils::Assert(std::this_thread::get_id() != runner, "a job must not wait for the dispatcher");
    auto completion = std::make_shared<Completion>();
    // The job's own handle: letting go of it, run or not, releases the waiter.
    std::shared_ptr<Completion> held(completion.get(), [completion](Completion*) { completion->Settle({}); });
    Post([held = std::move(held), job = std::move(job)] { held->Settle(runGuarded(job)); });
    return completion;
}

Timer Dispatcher::After(platform::Duration delay, Job job) {
    return schedule(delay, std::nullopt, std::move(job));
}

Timer Dispatcher::Periodic(platform::Duration interval, Job job) {
    utils::Assert(interval > 0s, "a periodic job needs a positive interval");
    Logf("[dispatch] Periodic({}) started", utils::FormatDuration(interval));
    return schedule(interval, interval, std::move(job));
}

Timer Dispatcher::schedule(platform::Duration delay, std::optional<platform::Duration> interval, Job job) {
    auto scheduled = std::make_shared<Scheduled>(std::move(job), interval, clock.Now() + delay);
    {
        const std::scoped_lock lock(mutex);
        timers.emplace(scheduled->Due, scheduled);
    }
    changed.notify_one();
    return {*this, std::move(scheduled)};
}

void Dispatcher::cancel(Scheduled& scheduled) {
    bool alreadyTold = false;
    {
        const std::scoped_lock lock(mutex);
        scheduled.Pending = false;
        const auto [first, last] = timers.equal_range(scheduled.Due);
        const auto found =
            std::find_if(first, last, [&](const auto& entry) { return entry.second.get() == &scheduled; });
        if (found != last) timers.erase(found);
        alreadyTold = stopped;
    }
    if (scheduled.Interval && !alreadyTold)
        Logf("[dispatch] Periodic({}) stopped", utils::FormatDuration(*scheduled.Interval));
}

void Dispatcher::RunPending() {
    while (runNext()) {
    }
}

std::optional<platform::Time> Dispatcher::NextDue() const {
    const std::scoped_lock lock(mutex);
    if (stopped || timers.empty()) return std::nullopt;
    return timers.begin()->first;
}

bool Dispatcher::runNext() {
    Queued next;
    {
        const std::scoped_lock lock(mutex);
        if (stopped) return false;
        queueDueTimers();
        if (queue.empty()) return false;
        next = std::move(queue.front());
        queue.pop_front();

        if (Scheduled* timed = next.Timed.get()) {
            if (!timed->Pending) return true;
            if (const auto interval = timed->Interval) {
                // Armed again only now, so that it waits in the queue at most once; and on its old grid, without drift.
                timed->Due += (clock.Since(timed->Due) / *interval + 1) * *interval;
                timers.emplace(timed->Due, next.Timed);
            } else {
                timed->Pending = false;
            }
        }
    }
    std::ignore = runGuarded(next.Timed ? next.Timed->Work : next.Work);
    return true;
}

void Dispatcher::queueDueTimers() {
    const platform::Time now = clock.Now();
    while (!timers.empty() && timers.begin()->first <= now) {
        queue.push_back({.Timed = std::move(timers.begin()->second)});
        timers.erase(timers.begin());
    }
}

void Dispatcher::waitForWork(const std::stop_token& stop) {
    std::unique_lock lock(mutex);
    const auto firstDue = [this] { return stopped || timers.empty() ? platform::Time::max() : timers.begin()->first; };
    const platform::Time deadline = firstDue();
    clock.WaitUntil(changed, lock, stop, deadline, [&] { return !queue.empty() || firstDue() < deadline; });
}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        Stop();
        dispatcher = other.dispatcher;
        scheduled = std::move(other.scheduled);
    }
    return *this;
}

void Timer::Stop() {
    if (const auto stopping = std::exchange(scheduled, nullptr)) dispatcher->cancel(*stopping);
}

}  // namespace morva::dispatch
