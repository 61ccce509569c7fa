#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "dispatch/executor.h"
#include "utils/fault.h"
#include "ws/payload.h"

namespace morva::ws {

/// An answer on its way from the thread that produces it to the call that waits for it.
class Promise {
public:
    using Listener = std::function<void(Result<Payload>)>;

    /// A promise that everybody has let go of can never be kept, and says so.
    ~Promise();

    /// The first answer counts.
    void Keep(Result<Payload> answer);
    /// The listener runs once, on the thread that answers.
    void Listen(Listener listener);

private:
    std::mutex mutex;
    bool kept = false;
    std::optional<Result<Payload>> early;
    Listener waiting;
};

/// The result of a method that answers later, from any thread; after 30 s its caller is told "timeout".
/// Copies are the same answer.
template <class T = void>
class Deferred {
public:
    /// The value is encoded here, so a large one costs the dispatcher nothing.
    void Resolve(const Result<T>& result) const {
        if (!result) {
            promise->Keep(Fail(result.error()));
        } else if constexpr (std::is_void_v<T>) {
            promise->Keep(Payload{});
        } else {
            promise->Keep(ToPayload(*result));
        }
    }

    /// Answers with what `work` returns, a T or a Result<T>, when it has run on `executor`.
    template <class Work>
    void ResolveOn(dispatch::Executor& executor, Work work) const {
        executor.Post([self = *this, work = std::move(work)]() mutable {
            if (const auto ran = utils::Guard("ws", [&] { self.Resolve(work()); }); !ran)
                self.Resolve(Fail(ran.error()));
        });
    }

    const std::shared_ptr<Promise>& Shared() const { return promise; }

private:
    std::shared_ptr<Promise> promise = std::make_shared<Promise>();
};

/// A Deferred that is awaited without a time limit.
template <class T = void>
class LongResult : public Deferred<T> {};

/// `return ws::Defer<Bytes>(pool, [=] { return read(day); });`
template <class T = void, class Work>
Deferred<T> Defer(dispatch::Executor& executor, Work work) {
    Deferred<T> answer;
    answer.ResolveOn(executor, std::move(work));
    return answer;
}

template <class T = void, class Work>
LongResult<T> DeferLong(dispatch::Executor& executor, Work work) {
    LongResult<T> answer;
    answer.ResolveOn(executor, std::move(work));
    return answer;
}

}  // namespace morva::ws
