/*
 * Holds the modem's state behind a mutex and passes a copy of each published change to the
 * dispatcher, which sets it on the object; a separate meter works out the traffic rate.
 */
#include "modem/status.h"

namespace morva::modem {

void StatusBoard::Publish(const std::function<void(ModemStatus&)>& change) {
    const std::scoped_lock lock(mutex);
    change(status ? *status : status.emplace());
    // Posted under the lock, so copies are queued in the order of the changes. The object must
    // outlive the queued work.
    dispatcher.Post([&target = object, copy = *status] { target.Set(copy); });
}

void StatusBoard::SetActivity(std::string activity, std::string detail) {
    Publish([&](ModemStatus& next) {
        next.Activity = std::move(activity);
        next.ActivityDetail = std::move(detail);
    });
}

std::optional<ModemStatus> StatusBoard::Snapshot() const {
    const std::scoped_lock lock(mutex);
    return status;
}

void StatusBoard::SetInterface(std::string name) {
    const std::scoped_lock lock(mutex);
    interface = std::move(name);
}

std::string StatusBoard::Interface() const {
    const std::scoped_lock lock(mutex);
    return interface;
}

double TrafficMeter::BytesPerHour(std::uint64_t total, platform::Time now) {
    if (!since || total < baseline) {
        since = now;
        baseline = total;
    }
    // At least a minute, so early rates do not soar: 600 bytes after 10 s give 36000 per hour, not
    // 216000.
    const std::chrono::duration<double, std::chrono::hours::period> span =
        std::max<platform::Duration>(now - *since, 1min);
    return static_cast<double>(total - baseline) / span.count();
}

}  // namespace morva::modem
