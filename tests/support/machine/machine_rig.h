#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/machine.h"
#include "support/fake_commands.h"
#include "support/temp_dir.h"

namespace morva::testing {

/// A clock for code that sleeps: the one thread that waits on it is moved to the end of its wait at once.
class SkippingClock final : public platform::Clock {
public:
    platform::Time Now() const override { return now; }
    platform::Timestamp Wall() const override;
    bool WaitUntil(std::condition_variable_any& changed, std::unique_lock<std::mutex>& lock,
                   const std::stop_token& stop, platform::Time deadline,
                   const std::function<bool()>& ready) const override;

    /// For a fake that stands for a wait in the kernel, which nothing can hold up.
    void Pass(platform::Duration duration) { now = Now() + duration; }

    /// Lets another thread's waits pass only as RunFor allows, and only while nothing is on its way to that thread.
    void Hold(std::function<bool()> nothingInTransit);
    /// Returns when the thread has lived through this much more time and waits again.
    void RunFor(platform::Duration duration);

private:
    mutable std::atomic<platform::Time> now{platform::Time(1h)};
    std::atomic<platform::Time> horizon{platform::Time::max()};
    mutable std::atomic<platform::Time> heldAt;
    std::function<bool()> settled = [] { return true; };
};

/// A panel whose programs answer as they are told, and whose /etc, /proc, /run and /sys lie in `Root`.
struct MachineRig {
    TempDir Root;
    SkippingClock Clock;
    FakeCommands Commands;
    platform::Machine Machine{Clock, Commands, Root.Root()};

    /// The number of commands so far that begin with the text.
    int Ran(std::string_view prefix) const;
};

/// A real network interface of the sandbox, for as long as this lives.
class TestInterface {
public:
    TestInterface(std::string name, const std::string& address);
    TestInterface(const TestInterface&) = delete;
    TestInterface& operator=(const TestInterface&) = delete;
    ~TestInterface() { Ip({"link", "delete", name}); }

    static void Ip(std::vector<std::string> args);

private:
    const std::string name;
};

}  // namespace morva::testing
