#pragma once

#include <functional>

namespace morva::dispatch {

using Job = std::function<void()>;

/// Somewhere that jobs run: the dispatcher or a pool.
class Executor {
public:
    /// From any thread; never waits. A job that is never run, because the executor has stopped, is destroyed.
    virtual void Post(Job job) = 0;

protected:
    ~Executor() = default;
};

}  // namespace morva::dispatch
