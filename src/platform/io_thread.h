#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace boost::asio {
class io_context;
}

namespace morva::platform {

/// The one thread that serves every socket. Nothing on it may block.
class IoThread {
public:
    IoThread();
    ~IoThread();

    boost::asio::io_context& Context() { return *context; }

    void Post(std::function<void()> job);

    /// Waits for the running handler; no other runs after it.
    void Stop();

private:
    std::unique_ptr<boost::asio::io_context> context;
    std::jthread thread;
};

}  // namespace morva::platform
