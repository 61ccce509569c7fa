#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "serial/port.h"

namespace morva::modem {

/// The modem's AT port. A thread of its own sorts what arrives into replies and unsolicited reports; everything else
/// is for the supervisor's thread. Once the port has gone, or the stop has been requested, nothing here waits any more.
class AtChannel {
public:
    // The codes of the failures that callers tell apart.
    static constexpr std::errc NoResponse = std::errc::timed_out;
    static constexpr std::errc ErrorResponse = std::errc::protocol_error;

    AtChannel(std::unique_ptr<serial::Port> port, const platform::Clock& clock, const std::stop_token& stop);
    ~AtChannel() { close(); }

    /// Sends a command and returns the lines before its "OK", joined by line feeds.
    Result<std::string> Execute(const std::string& command, platform::Duration timeout = 5s);

    /// Empty when the deadline, the interruption or the end of the port came first.
    std::optional<std::string> NextUnsolicited(platform::Time deadline, const std::stop_token& interrupt);

    /// Throws lines away until there has been none for this long, but not for ever.
    void WaitIdle(platform::Duration quiet);

    /// False when the end of the port cut it short.
    bool Sleep(platform::Duration duration);
    bool Closed() const;

    /// Logs every line in either direction. It is on at first.
    void SetTrace(bool on) { trace = on; }

private:
    using Lines = std::deque<std::string>;

    void read();
    void take(std::string line);
    void close();
    std::optional<std::string> next(Lines& queue, platform::Time deadline, const std::stop_token& interrupt = {});
    Result<std::string> waitForResponse(platform::Time deadline);

    const std::unique_ptr<serial::Port> port;
    const platform::Clock& clock;
    std::atomic<bool> trace = true;
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    Lines replies;
    Lines unsolicited;
    std::optional<std::string> inFlight;  // what the replies to the running command begin with, if anything
    bool closed = false;
    std::stop_callback<std::function<void()>> onStop;
    std::jthread reader;
};

// What an unsolicited report means.

/// The module has restarted, powered down or lost its SIM.
bool UrcEndsSession(std::string_view line);
bool UrcSignalsDataLoss(std::string_view line);
bool UrcSignalsDataBack(std::string_view line);

/// Whether a registration state is "home network" or "roaming".
bool IsRegisteredState(std::string_view field);

}  // namespace morva::modem
