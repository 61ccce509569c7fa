#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace morva::http {

/// How long one client's connection may take over each part of an exchange, on the clock that it is given, so that a
/// client that sends or reads too slowly gives back its descriptor and its transfer thread. On the socket thread.
class Bounds {
public:
    /// For the whole header of a request, from the moment the connection waits for it.
    static constexpr platform::Duration HeaderLimit = 10s;
    static constexpr std::uint32_t MaxHeaderBytes = 64 * 1024;
    /// A transfer may take as long as it likes, but one that stands still must give its pool thread back.
    static constexpr platform::Duration StallLimit = 60s;
    /// Nor may a body trickle in: after a moment's grace it must come at least this fast on average.
    static constexpr platform::Duration BodyGrace = 15s;
    static constexpr double LeastBodyBytesPerSecond = 32 * 1024;
    /// Closing on unread bytes resets the connection, which can wipe out the answer; so they are read for a while
    /// first.
    static constexpr platform::Duration LingerLimit = 2s;

    explicit Bounds(const platform::Clock& clock) : clock(clock) {}

    /// A new request is awaited; returns how long its header may take.
    platform::Duration AwaitHeader();
    /// How long the next piece of the body may take; empty when the body has already come too slowly.
    std::optional<platform::Duration> AwaitBody();
    void BodyRead(std::uint64_t bytes) { bodyBytes += bytes; }

private:
    const platform::Clock& clock;
    /// Of the request's body.
    std::optional<platform::Time> bodyStarted;
    std::uint64_t bodyBytes = 0;
};

}  // namespace morva::http
