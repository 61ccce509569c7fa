#pragma once

#include "dispatch/dispatcher.h"
#include "platform/commands.h"
#include "utils/file.h"

namespace morva::systemd {

/// Tells systemd every second, from the dispatcher, that the service lives; a stalled control loop gets it restarted.
class Watchdog {
public:
    static constexpr std::chrono::seconds Limit{30};

    /// `notifySocket` is what "NOTIFY_SOCKET" named at launch; `bySystemd` that systemd started the process.
    Watchdog(dispatch::Dispatcher& dispatcher, platform::Commands& commands, std::string notifySocket, bool bySystemd)
        : dispatcher(dispatcher), commands(commands), notifySocket(std::move(notifySocket)), bySystemd(bySystemd) {}

    /// From the main thread, at start. Without systemd it does nothing, and that is no failure.
    Result<> Start();

    bool Active() const { return static_cast<bool>(socket); }

    /// For the shutdown, which may take longer than the limit. On the dispatcher.
    void SwitchOff();

private:
    std::string findSocket() const;

    dispatch::Dispatcher& dispatcher;
    platform::Commands& commands;
    const std::string notifySocket;
    const bool bySystemd;
    utils::Descriptor socket;
    dispatch::Timer keepAlive;
};

}  // namespace morva::systemd
