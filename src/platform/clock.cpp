#include "platform/clock.h"

#include "utils/file.h"
#include "utils/text.h"

namespace morva::platform {

bool Clock::SleepFor(Duration duration, const std::stop_token& stop) const {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    WaitUntil(never, lock, stop, Now() + duration, [] { return false; });
    return !stop.stop_requested();
}

Zone Clock::LocalZone() const {
    const std::scoped_lock lock(zoneMutex);
    return localZone;
}

void Clock::SetZone(Zone zone) {
    const std::scoped_lock lock(zoneMutex);
    localZone = std::move(zone);
}

Time SystemClock::Now() const {
    return std::chrono::steady_clock::now();
}

Timestamp SystemClock::Wall() const {
    return std::chrono::floor<Timestamp::duration>(std::chrono::system_clock::now());
}

bool SystemClock::WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                            const std::stop_token& stop, Time deadline, const std::function<bool()>& ready) const {
    if (deadline == Time::max()) return changed.wait(lock, stop, std::cref(ready));
    return changed.wait_until(lock, stop, deadline, std::cref(ready));
}

std::optional<Duration> Uptime() {
    const std::string text = utils::ReadTrimmed("/proc/uptime");
    const auto seconds = utils::ParseDouble(utils::Cut(text, " ").Before);
    if (!seconds) return std::nullopt;
    return FromSeconds(*seconds);
}

}  // namespace morva::platform
