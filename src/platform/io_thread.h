#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/admission.h"

namespace boost::asio {
class io_context;
}

namespace morva::platform {

/// The one thread that serves every socket, and the one budget of descriptors for the clients of all its listeners.
/// Nothing on it may block.
class IoThread {
public:
    explicit IoThread(const Clock& clock);
    ~IoThread();

    boost::asio::io_context& Context() { return *context; }

    void Post(std::function<void()> job);

    /// Every client connection takes its place here, or in a listener's share of it. Only on this thread.
    Admission& Clients() { return clients; }

    /// Waits for the running handler; no other runs after it.
    void Stop();

private:
    Admission clients;
    std::unique_ptr<boost::asio::io_context> context;
    std::jthread thread;
};

}  // namespace morva::platform
