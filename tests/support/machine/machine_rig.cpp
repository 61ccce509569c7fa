/*
 * Supports tests with real threads: a clock that jumps over waiting times up to a horizon set by
 * the test, a count of the commands run, and a temporary network interface. Hold stops the time,
 * and RunFor then moves the horizon and waits until the waiting thread has arrived there.
 */
#include "support/machine/machine_rig.h"

#include <algorithm>

#include "support/manual_clock.h"
#include "utils/fault.h"

namespace morva::testing {

platform::Timestamp SkippingClock::Wall() const {
    // Wall time advances with Now, so the two cannot drift apart.
    return platform::Add(platform::FromUnix(1767614400) - 1h, Now().time_since_epoch());
}

bool SkippingClock::WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                              const std::stop_token& stop, platform::Time deadline,
                              const std::function<bool()>& ready) const {
    while (true) {
        // In this order: whatever the test has set going before it moved the horizon is then seen.
        const platform::Time limit = horizon;
        const bool mayPass = settled();
        if (ready() || stop.stop_requested() || Now() >= deadline) return ready();
        if (mayPass && Now() < limit) {
            // With a deadline in 50 s and a horizon in 30 s, time jumps by 30 s and is then held;
            // with a horizon in 60 s it jumps to the deadline and the wait ends.
            now = std::min(deadline, limit);
            continue;
        }
        // Tells RunFor that the thread has nothing left to do before this horizon.
        if (mayPass) heldAt = limit;
        // Gives up the lock for a moment and looks again, since moving the horizon notifies
        // nobody.
        changed.wait_for(lock, 100us);
    }
}

void SkippingClock::Hold(std::function<bool()> nothingInTransit) {
    settled = std::move(nothingInTransit);
    horizon = Now();
}

void SkippingClock::RunFor(platform::Duration duration) {
    horizon = Now() + duration;
    utils::Assert(Eventually([this] { return heldAt.load() == horizon.load(); }), "the thread never came to wait");
}

int MachineRig::Ran(std::string_view prefix) const {
    const auto matches = [&](const std::string& call) { return call.starts_with(prefix); };
    return static_cast<int>(std::ranges::count_if(Commands.Calls(), matches));
}

TestInterface::TestInterface(std::string name, const std::string& address) : name(std::move(name)) {
    // Written with this->, because the parameter of the same name has been moved from.
    Ip({"link", "add", this->name, "address", "02:00:00:12:ab:cd", "up", "type", "veth"});
    Ip({"address", "add", address, "dev", this->name});
}

void TestInterface::Ip(std::vector<std::string> args) {
    // Checked before any command runs, as these would change the network of the machine itself.
    utils::Assert(platform::Environment("MORVA_SANDBOX") == "1", "this test needs scripts/sandbox");
    args.insert(args.begin(), "ip");
    const platform::SystemClock clock;
    utils::Must(platform::SystemCommands(clock).Output(std::move(args)));
}

}  // namespace morva::testing
