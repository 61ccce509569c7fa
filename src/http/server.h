#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dispatch/pool.h"
#include "http/message.h"
#include "platform/io_thread.h"
#include "ws/sessions.h"

namespace morva::http {

/// The handler runs on the pool, so it may block. The pool must be stopped before the socket thread is.
struct Route {
    dispatch::Pool* Pool = nullptr;
    std::function<Response(const Request&)> Handler;
};

/// By exact path; "/" takes every path that is not listed.
using Routes = std::map<std::string, Route>;

/// What the connections of one server share. It does not change once the server has started.
struct Site {
    Routes Table;
    dispatch::Dispatcher& Dispatcher;
    /// Gets the WebSocket connections of "/ws".
    ws::Sessions& Sessions;
    /// What a connection that finds no place is sent, in place of an answer to whatever it asks.
    std::string Refusal;
};

/// The HTTP and WebSocket server. Its connections live on the socket thread, which must be stopped before it is
/// destroyed.
class Server {
public:
    explicit Server(platform::IoThread& io);
    ~Server();

    /// On all addresses. Clients can connect from now on, and wait until Start.
    Result<> Listen(std::uint16_t port);
    void Start(Site site);

private:
    class Listener;
    std::unique_ptr<Listener> listener;
};

}  // namespace morva::http
