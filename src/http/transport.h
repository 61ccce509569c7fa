#pragma once

// What the server's own source files share. Asio and Beast are slow to compile: nobody else includes this.

#include <functional>
#include <list>
#include <memory>
#include <utility>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include "http/server.h"
#include "platform/tcp.h"

namespace morva::http {

namespace asio = boost::asio;
namespace beast = boost::beast;

template <class T = void>
using Task = asio::awaitable<T>;
using platform::RethrowUnlessNetworkError;
using Socket = asio::ip::tcp::socket;
using RawRequest = beast::http::request<beast::http::buffer_body>;

/// The server's open connections, oldest first. A crowd of clients must not take the descriptors that the control
/// needs, so their number is bounded; one that waits for a request makes room for a newcomer. On the socket thread.
class OpenConnections {
public:
    /// With the WebSockets. The panel, its agent and a few browsers each need a handful.
    static constexpr std::size_t Max = 256;

    struct Open {
        std::function<void()> Close;
        /// Waiting for a request, which may never come.
        bool Idle = false;
        /// By MakeRoom: its descriptor is free, though its coroutine may not have ended yet.
        bool Closed = false;
    };
    using Entry = std::list<Open>::iterator;

    /// Closes the oldest idle connection when there is no room. False when none is idle either.
    bool MakeRoom();
    Entry Add(std::function<void()> close);
    void Remove(Entry entry);

private:
    std::list<Open> open;
    /// Those that MakeRoom has not closed.
    std::size_t counted = 0;
};

/// Serves a new connection until it ends. `lastSession` counts the server's WebSockets.
void ServeHttp(Socket socket, const Site& site, ws::SessionId& lastSession,
               const std::shared_ptr<OpenConnections>& connections);

/// Completes the upgrade that `request` asks for and serves the WebSocket until it ends.
Task<> ServeWebSocket(beast::tcp_stream stream, const RawRequest& request, ws::Roles roles, const Site& site,
                      ws::SessionId& lastSession);

/// Runs the job on another thread and comes back when it has ended. If the job is dropped, so is the coroutine.
Task<> RunOn(dispatch::Executor& executor, dispatch::Job job);

}  // namespace morva::http
