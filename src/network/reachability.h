#pragma once

#include <mutex>
#include <optional>

#include "dispatch/pool.h"
#include "platform/clock.h"

namespace morva::network {

/// Whether the panel reaches the internet, by any route. It looks only while somebody asks, and never makes them wait.
/// Safe to use from any thread.
class Reachability {
public:
    Reachability(const platform::Clock& clock, dispatch::Pool& pool) : clock(clock), pool(pool) {}

    /// The last verdict, if there is one yet. Starts a check when that is getting old.
    std::optional<bool> Verdict();

private:
    void refreshConnectivity();

    const platform::Clock& clock;
    dispatch::Pool& pool;
    std::mutex mutex;
    bool refreshing = false;
    std::optional<bool> verdict;
    platform::Time verdictTime;
};

}  // namespace morva::network
