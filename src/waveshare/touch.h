#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "dispatch/pool.h"
#include "platform/commands.h"
#include "utils/file.h"

namespace morva::waveshare {

/// Watches the display's USB touch controller, and resets it when it drops off the bus or on request. The pool and the
/// dispatcher must stop before it is destroyed.
class Touch {
public:
    /// Records an event, on the thread that has reset the controller.
    using EventHook = std::function<void(std::string_view type, std::string_view details)>;

    Touch(dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks, platform::Commands& commands, EventHook recordEvent,
          Path root = "/");

    // These block for half a second: for any thread but the dispatcher. Without a controller they succeed.

    Result<> ResetTouchUSB();
    void ResetTouchUSBAndLog(std::string_view reason);

private:
    void scheduleCheck();
    /// False when there is no way to check.
    bool check();
    bool wasJustReset();
    std::optional<Path> findUSBDevicePath() const;

    dispatch::Dispatcher& dispatcher;
    dispatch::Pool& tasks;
    platform::Commands& commands;
    const EventHook recordEvent;
    const Path root;
    /// Only the one running check touches it.
    bool seen = false;
    std::mutex resetMutex;
    std::optional<platform::Time> lastReset;
    dispatch::Timer nextCheck;
};

}  // namespace morva::waveshare
