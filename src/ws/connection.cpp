/*
 * Hands frames to the link one at a time: `Queue` stores them, `writeNext` passes one on, and
 * `Sent` makes room for the next. `Tick` adds pings, the pong limit and heartbeats. The mutex
 * guards the queue and its flags, and is released before each call to the link.
 */
#include "ws/connection.h"

#include "utils/log.h"

namespace morva::ws {

Connection::Connection(SessionId id, bool heartbeats, const platform::Clock& clock, std::weak_ptr<Link> link)
    : id(id),
      heartbeats(heartbeats),
      clock(clock),
      link(std::move(link)),
      heartbeat(BuildRequest("Heartbeat")),
      lastPong(clock.Now()) {}

Result<> Connection::Queue(Frame frame) {
    // A request that could not be built has nothing to send.
    if (!frame.Data) return {};
    std::unique_lock lock(mutex);
    if (closed) return Fail("WS write when not connected");
    // The byte limit includes the new frame, so one larger than 16 MiB is refused even by an empty
    // queue.
    if (waiting.size() >= MaxWaitingFrames || waitingBytes + frame.Data->size() > MaxWaitingBytes) {
        // `Close` takes the same mutex, which is not recursive.
        lock.unlock();
        Logf("[ws] WARNING: Client #{}: write channel full. Killing connection", id);
        Close();
        return Fail("WS write channel full");
    }
    waitingBytes += frame.Data->size();
    waiting.push_back(std::move(frame));
    writeNext(lock);
    return {};
}

void Connection::Sent(bool written) {
    if (!written) return Close();
    std::unique_lock lock(mutex);
    writing = false;
    writeNext(lock);
}

void Connection::Ponged() {
    lastPong = clock.Now();
}

void Connection::Tick() {
    // Six ticks of 5 s make 30 s between pings. The pong limit is tested only then, so the cut-off
    // can come up to about 30 s after the 90 s have passed.
    if (++ticks % TicksPerPing == 0) {
        if (clock.Since(lastPong) >= PongLimit) return Close();
        if (const auto socket = link.lock()) socket->Ping();
    }
    if (!heartbeats) return;
    std::unique_lock lock(mutex);
    // A flag and not a queued frame: while the link is busy, the heartbeats of several ticks merge
    // into one.
    heartbeatDue = !closed;
    writeNext(lock);
}

void Connection::Close() {
    {
        const std::scoped_lock lock(mutex);
        if (std::exchange(closed, true)) return;
        waiting.clear();
        waitingBytes = 0;
        heartbeatDue = false;
    }
    if (const auto socket = link.lock()) socket->Close();
}

bool Connection::Closed() const {
    const std::scoped_lock lock(mutex);
    return closed;
}

std::size_t Connection::Waiting() const {
    const std::scoped_lock lock(mutex);
    return waiting.size();
}

void Connection::writeNext(std::unique_lock<std::mutex>& lock) {
    if (writing || closed || (!heartbeatDue && waiting.empty())) return;
    Frame next = heartbeat;
    if (!std::exchange(heartbeatDue, false)) {
        next = std::move(waiting.front());
        waiting.pop_front();
        waitingBytes -= next.Data->size();
    }
    // Set before unlocking, so no other thread can hand over a second frame. The mutex must be
    // free during `Write`, in case the link reports to `Sent` from within it.
    writing = true;
    lock.unlock();
    if (const auto socket = link.lock()) socket->Write(next);
}

}  // namespace morva::ws
