#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "dispatch/dispatcher.h"
#include "sm/alarm/store.h"

namespace morva::sm {

/// Resets the board unless it is pinged in time. Dropping it without Disarm leaves it armed.
class WatchdogDevice {
public:
    virtual ~WatchdogDevice() = default;

    virtual std::chrono::seconds Timeout() const = 0;
    virtual void Ping() = 0;
    virtual void Disarm() = 0;
};

Result<std::unique_ptr<WatchdogDevice>> OpenWatchdogDevice(const Path& path = "/dev/watchdog");

/// Pings the hardware watchdog from the dispatcher, so that the board is reset exactly when that stalls. A thread of
/// its own leaves an alarm behind to say why. Owned by the dispatcher.
class Watchdog {
public:
    Watchdog(dispatch::Dispatcher& dispatcher, alarm::Store& alarms) : dispatcher(dispatcher), alarms(alarms) {}

    /// `systemdWatchdog` is 0 when that is off. It only goes into the note about a device that did not open.
    void Start(Result<std::unique_ptr<WatchdogDevice>> opened, platform::Duration systemdWatchdog);
    void Disarm();

private:
    void ping();
    void supervise(const std::stop_token& stop);

    dispatch::Dispatcher& dispatcher;
    alarm::Store& alarms;
    std::unique_ptr<WatchdogDevice> device;
    std::atomic<platform::Time> lastPing;
    dispatch::Timer pinging;
    std::jthread supervisor;
};

}  // namespace morva::sm
