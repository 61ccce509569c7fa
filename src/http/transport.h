#pragma once

// What the server's own source files share. Asio and Beast are slow to compile: nobody else includes this.

#include <memory>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include "http/server.h"
#include "platform/admission.h"
#include "platform/tcp.h"

namespace morva::http {

namespace asio = boost::asio;
namespace beast = boost::beast;

template <class T = void>
using Task = asio::awaitable<T>;
using platform::RethrowUnlessNetworkError;
using Socket = asio::ip::tcp::socket;
using RawRequest = beast::http::request<beast::http::buffer_body>;

/// Serves a new connection until it ends, if it gets a place among the clients. `lastSession` counts the server's
/// WebSockets.
void ServeHttp(Socket socket, const Site& site, ws::SessionId& lastSession, platform::Admission& clients);

/// Completes the upgrade that `request` asks for and serves the WebSocket until it ends. The connection keeps its
/// place, which now closes the WebSocket when it is taken for another.
Task<> ServeWebSocket(beast::tcp_stream stream, const RawRequest& request, ws::Roles roles, const Site& site,
                      ws::SessionId& lastSession, platform::Admission::Place& place);

/// Runs the job on another thread and comes back when it has ended. If the job is dropped, so is the coroutine.
Task<> RunOn(dispatch::Executor& executor, dispatch::Job job);

}  // namespace morva::http
