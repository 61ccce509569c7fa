#pragma once

#include <functional>
#include <mutex>
#include <stop_token>

#include "utils/result.h"

namespace morva::modem {

/// Carries the operator's request for a restart to the supervisor, which can act on one only at certain times.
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

        /// Ends a wait at the request, and at shutdown.
        std::stop_token Interruption() const { return source.get_token(); }
        bool Requested() const { return source.stop_requested() && !shutdown.stop_requested(); }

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
        if (!open->request_stop()) return Fail("a restart is already in progress");
        return {};
    }

private:
    void set(std::stop_source* source) {
        const std::scoped_lock lock(mutex);
        open = source;
    }

    std::mutex mutex;
    std::stop_source* open = nullptr;
};

}  // namespace morva::modem
