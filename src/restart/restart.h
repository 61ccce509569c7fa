#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "utils/file.h"

namespace morva::restart {

struct Options {
    std::string Reason;
    /// For the restart after a restore, whose files the shutdown must not write over.
    bool SkipStateSave = false;
    /// From the request to the start of the shutdown: time for the last answers to reach the browsers.
    platform::Duration Delay{};
    platform::Duration EstimatedDuration{};
};

/// Lets one restart request through to the main thread. Safe to use from any thread.
class Requests {
public:
    /// `wake` tells the main thread that a request is pending.
    explicit Requests(std::function<void()> wake) : wake(std::move(wake)) {}

    /// Returns at once. Only the first request of the process counts.
    void Request(Options options);
    std::optional<Options> Pending() const;

private:
    const std::function<void()> wake;
    mutable std::mutex mutex;
    std::optional<Options> pending;
};

/// How this process was started, noted at once: after an update /proc/self/exe names the old file.
struct Launch {
    /// Empty when it could not be found.
    Path Program;
    std::vector<std::string> Arguments;
    /// "INVOCATION_ID" is set.
    bool BySystemd = false;
    bool InContainer = false;
    /// Where systemd takes notifications, as "NOTIFY_SOCKET" named it; empty when it named none.
    std::string NotifySocket;

    /// From main, before any thread starts: it takes "NOTIFY_SOCKET" out of the environment, which the C library may
    /// read from any thread, so that the commands that the service runs do not speak for it.
    static Launch OfThisProcess(std::vector<std::string> arguments);
};

enum class StrategyKind { SystemdAutoRestart, SystemdExplicitRestart, Docker, Exec };

std::string_view Name(StrategyKind strategy);

/// Asks systemd, so it blocks.
StrategyKind Strategy(const Launch& launch, platform::Commands& commands);

/// The last act of a shutdown. Either replaces the process, or returns the status with which it must now end.
[[nodiscard]] int Relaunch(const Options& options, const Launch& launch, platform::Commands& commands);

}  // namespace morva::restart
