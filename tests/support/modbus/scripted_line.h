#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "modbus/client.h"
#include "serial/port.h"

namespace morva::testing {

/// A serial line in memory, whose replies are there at once or never. It answers from a script while there is one, and
/// otherwise as Modbus ASCII slaves that hold registers. Safe to use from any thread.
class ScriptedLine {
public:
    /// Every device that is opened through it is this line.
    serial::Opener Opener();
    void SetPluggedIn(bool isPluggedIn);
    /// Opening fails as it does when the process has no descriptor to spare.
    void SetOutOfDescriptors(bool isOut);
    /// Its transmitter stopped: a write takes nothing, and fails when the port's write time-out would be up.
    void SetStopped(bool isStopped);
    /// From now on a read that may wait for something to come waits until its port is closed.
    void HoldReads();
    /// The settings of each successful opening.
    std::vector<serial::Mode> Openings() const;

    /// What follows the next request. Each piece takes a read of its own.
    void Reply(std::vector<std::string> pieces);
    /// Arrives now, unasked.
    void Inject(std::string bytes);
    std::vector<std::string> Requests() const;

    /// A slave exists once it has a register; those that it lacks read 0.
    void Set(int slave, int address, int value);
    int Get(int slave, int address) const;
    void SetSilent(int slave, bool isSilent);
    /// The values written to a register since the last call.
    std::vector<int> TakeWrites(int slave, int address);
    int Reads(int slave, int address) const;

private:
    class End;
    using Key = std::pair<int, int>;

    void answerAsSlave(std::string_view frame);

    mutable std::mutex mutex;
    std::condition_variable_any changed;
    bool pluggedIn = true;
    bool outOfDescriptors = false;
    bool stopped = false;
    bool holdingReads = false;
    std::vector<serial::Mode> openings;
    std::deque<std::vector<std::string>> script;
    std::deque<std::string> incoming;
    std::vector<std::string> requests;
    std::map<int, std::map<int, int>> slaves;
    std::set<int> silent;
    std::map<Key, std::vector<int>> writes;
    std::map<Key, int> reads;
};

/// Shows another clock's time, but nobody ever waits on it: for a client that runs on the test's own thread.
class NoWaitClock final : public platform::Clock {
public:
    explicit NoWaitClock(const platform::Clock& shown) : shown(shown) {}

    platform::Time Now() const override { return shown.Now(); }
    platform::Timestamp Wall() const override { return shown.Wall(); }
    bool WaitUntil(std::condition_variable_any&, std::unique_lock<std::mutex>&, const std::stop_token&, platform::Time,
                   const std::function<bool()>& ready) const override {
        return ready();
    }

private:
    const platform::Clock& shown;
};

/// The message as an RTU frame.
std::string RtuFrame(const utils::Bytes& message);
/// The message as a Modbus ASCII line.
std::string AsciiFrame(const utils::Bytes& message);

}  // namespace morva::testing
