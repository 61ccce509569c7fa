#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/time.h"
#include "platform/zone.h"

namespace morva::platform {

/// The only source of time and the only way to wait for it. Safe to use from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    virtual Time Now() const = 0;
    virtual Timestamp Wall() const = 0;

    /// Waits on `changed` until `ready`, the deadline or the stop request. Returns what `ready` says then.
    virtual bool WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                           const std::stop_token& stop, Time deadline, const std::function<bool()>& ready) const = 0;

    /// False when the stop request cut it short.
    bool SleepFor(Duration duration, const std::stop_token& stop = {}) const;

    Duration Since(Time then) const { return Now() - then; }
    /// The wall clock in whole seconds.
    std::int64_t Unix() const { return ToUnix(Wall()); }

    /// The cabinet's time zone; UTC until one is set.
    Zone LocalZone() const;
    void SetZone(Zone zone);
    /// What the calendar and the clock on the bakery's wall show now.
    Civil Local() const { return LocalZone().ToCivil(Wall()); }

private:
    mutable std::mutex zoneMutex;
    Zone localZone;
};

class SystemClock final : public Clock {
public:
    Time Now() const override;
    Timestamp Wall() const override;
    bool WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                   const std::stop_token& stop, Time deadline, const std::function<bool()>& ready) const override;
};

/// The time since the kernel started.
std::optional<Duration> Uptime();

}  // namespace morva::platform
