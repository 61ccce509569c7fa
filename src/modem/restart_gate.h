#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>

#include "utils/result.h"

namespace morva::modem {

/// Carries the operator's request for a restart to the supervisor, which can act on one only at certain times.
/// One request at most waits to be taken; one that is still waiting when the supervisor moves on is dropped.
class RestartGate {
public:
    /// Requests are accepted while this lives.
    class Opening {
    public:
        Opening(RestartGate& gate, const std::stop_token& shutdown)
            : gate(gate), shutdown(shutdown), onShutdown(shutdown, [this] { source.request_stop(); }) {
            gate.set(&source);
        }
        ~Opening() { gate.set(nullptr); }

        /// Ends a wait at a request, and at shutdown.
        std::stop_token Interruption() const { return source.get_token(); }
        /// True once for each request. From then on the next request is accepted, to be dropped with this opening.
        bool Take() const { return gate.take() && !shutdown.stop_requested(); }

    private:
        RestartGate& gate;
        const std::stop_token shutdown;
        std::stop_source source;
        std::stop_callback<std::function<void()>> onShutdown;
    };

    /// From any thread; never waits.
    Result<> Request() {
        const std::scoped_lock lock(mutex);
        if (!open) return Fail("the modem is not running");
        if (waiting) return Fail("a restart is already in progress");
        waiting = true;
        open->request_stop();
        return {};
    }

private:
    void set(std::stop_source* source) {
        const std::scoped_lock lock(mutex);
        open = source;
        waiting = false;
    }

    bool take() {
        const std::scoped_lock lock(mutex);
        return std::exchange(waiting, false);
    }

    std::mutex mutex;
    std::stop_source* open = nullptr;
    bool waiting = false;
};

}  // namespace morva::modem
