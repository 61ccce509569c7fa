#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "ws/client.h"
#include "ws/protocol.h"

namespace morva::ws {

/// The socket under a connection. Each operation returns at once, and may be asked for from any thread.
class Link {
public:
    virtual ~Link() = default;

    /// Sends one frame and then reports to `Connection::Sent`; it is never given a second one before that.
    virtual void Write(const Frame& frame) = 0;
    /// A ping frame, which the client's WebSocket layer answers with a pong.
    virtual void Ping() = 0;
    /// Ends the connection: its reader stops, and its session is closed.
    virtual void Close() = 0;
};

/// One client's socket as the service sees it: the frames that wait for it, and its keep-alive on the dispatcher's
/// clock. A client that leaves 200 frames or 16 MiB unread, or answers no ping for 90 s, is cut off, so whatever it
/// does costs the service a bounded amount of memory and never holds up the one who writes to it. Safe to use from any
/// thread.
class Connection {
public:
    static constexpr std::size_t MaxWaitingFrames = 200;
    /// Several times the largest answer, a graph of a hundred days.
    static constexpr std::size_t MaxWaitingBytes = 16 << 20;
    /// `Tick` is due at this interval.
    static constexpr platform::Duration TickInterval = 5s;
    static constexpr int TicksPerPing = 6;
    static constexpr platform::Duration PongLimit = 90s;

    /// The panel's own clients get a heartbeat at every tick.
    Connection(SessionId id, bool heartbeats, const platform::Clock& clock, std::weak_ptr<Link> link);

    /// Fails when the connection has ended, or ends it now because 200 frames, or too many bytes, are already waiting.
    Result<> Queue(Frame frame);
    /// From the link: the frame that it was given has gone, or could not be written.
    void Sent(bool written);
    /// From the link: a pong frame has come.
    void Ponged();
    /// On the dispatcher, every 5 s.
    void Tick();
    /// Only the first call counts.
    void Close();
    bool Closed() const;
    /// The frames that wait for the link, not counting the one it is writing.
    std::size_t Waiting() const;

private:
    /// Hands the link the next frame unless it is busy. Unlocks.
    void writeNext(std::unique_lock<std::mutex>& lock);

    const SessionId id;
    const bool heartbeats;
    const platform::Clock& clock;
    const std::weak_ptr<Link> link;
    const Frame heartbeat;
    std::atomic<platform::Time> lastPong;
    /// Only Tick counts them.
    int ticks = 0;

    mutable std::mutex mutex;
    std::deque<Frame> waiting;
    std::size_t waitingBytes = 0;
    /// Sent ahead of what waits, and outside the count: it is the client's sign of life from the service.
    bool heartbeatDue = false;
    bool writing = false;
    bool closed = false;
};

}  // namespace morva::ws
