#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <poll.h>

#include "http/transport.h"
#include "utils/log.h"

namespace morva::http {
namespace {

namespace websocket = beast::websocket;
using asio::use_awaitable;

/// The largest honest message, a program or the equipment mapping, is a few dozen kilobytes.
constexpr std::size_t maxMessageBytes = 1 << 20;
constexpr std::size_t maxWaitingFrames = 200;

/// After this many calls the reader lets the dispatcher catch up, so that a flood cannot crowd out the control loop.
constexpr int callsPerTurn = 32;

constexpr auto closeHandshakeLimit = 10s;
constexpr auto heartbeatInterval = 5s;
constexpr int heartbeatsPerPing = 6;
constexpr auto pongLimit = 90s;

/// Carries one client's messages between its socket and its session on the dispatcher. Lives on the socket thread.
class WebSocket : public std::enable_shared_from_this<WebSocket> {
public:
    WebSocket(Socket socket, const Site& site) : stream(std::move(socket)), ticker(stream.get_executor()), site(site) {}

    Task<> Serve(const RawRequest& request, const ws::Roles& roles, ws::SessionId& lastSession) {
        stream.set_option(websocket::stream_base::timeout{closeHandshakeLimit, websocket::stream_base::none(), false});
        stream.read_message_max(maxMessageBytes);
        stream.auto_fragment(false);
        stream.control_callback([this](websocket::frame_type type, beast::string_view) {
            if (type == websocket::frame_type::pong) lastPong = clock().Now();
        });
        co_await stream.async_accept(request, use_awaitable);

        id = ++lastSession;
        lastPong = clock().Now();
        open(roles);
        spawn(keepAlive(roles.IsLocal));
        co_await read();
        close();
    }

private:
    const platform::Clock& clock() const { return site.Dispatcher.Clock(); }

    void spawn(Task<> task) {
        asio::co_spawn(stream.get_executor(), std::move(task),
                       [self = shared_from_this()](const std::exception_ptr& failure) {
                           if (failure) self->close();
                           RethrowUnlessNetworkError(failure);
                       });
    }

    void open(const ws::Roles& roles) {
        const auto transport = [weak = weak_from_this(), executor = stream.get_executor()](ws::Frame frame) {
            asio::post(executor, [weak, frame = std::move(frame)] {
                if (const auto self = weak.lock()) self->queue(frame);
            });
        };
        site.Dispatcher.Post(
            [&sessions = site.Sessions, id = id, roles, transport] { sessions.Open(id, roles, transport); });
    }

    void close() {
        if (std::exchange(closed, true)) return;
        beast::error_code ignored;
        stream.next_layer().close(ignored);
        ticker.cancel();
        site.Dispatcher.Post([&sessions = site.Sessions, id = id] { sessions.Close(id); });
    }

    Task<> read() {
        const dispatch::Job nothing = [] {};
        for (int calls = 0; !closed;) {
            beast::flat_buffer message;
            beast::error_code error;
            co_await stream.async_read(message, asio::redirect_error(use_awaitable, error));
            if (error) break;
            if (!stream.got_text()) continue;

            std::string_view text(static_cast<const char*>(message.data().data()), message.size());
            while (!closed && handleFirst(text)) {
                if (++calls % callsPerTurn == 0) co_await RunOn(site.Dispatcher, nothing);
            }
        }
    }

    /// Takes the first message off the text. False when there is none, or it is unreadable: the rest is then dropped.
    bool handleFirst(std::string_view& text) {
        const utils::Halves halves = utils::Cut(text, {&ws::Terminator, 1});
        if (!halves.Found) return false;
        text = halves.After;
        Result<ws::Incoming> incoming = ws::ReadMessage(halves.Before);
        if (!incoming) return false;

        ws::Sessions& sessions = site.Sessions;
        switch (incoming->Is) {
            case ws::Incoming::Kind::Call:
                site.Dispatcher.Post(
                    [&sessions, id = id, call = std::move(incoming->Call)] { sessions.Call(id, call); });
                break;
            case ws::Incoming::Kind::CancelStream:
                site.Dispatcher.Post(
                    [&sessions, id = id, call = incoming->Call.Id] { sessions.CancelStream(id, call); });
                break;
            case ws::Incoming::Kind::Answer:
                queue(incoming->Answer);
                break;
            case ws::Incoming::Kind::Nothing:
                break;
        }
        return true;
    }

    void queue(const ws::Frame& frame) {
        if (closed) return;
        // A burst of our own can outrun the writer for a moment; the client is at fault only when it takes no more.
        if (waiting.size() >= maxWaitingFrames && !peerTakesMore()) {
            Logf("[ws] WARNING: Client #{}: write channel full. Killing connection", id);
            return close();
        }
        waiting.push_back(frame);
        if (waiting.size() == 1) spawn(writeWaiting());
    }

    bool peerTakesMore() {
        pollfd socket{stream.next_layer().native_handle(), POLLOUT, 0};
        return ::poll(&socket, 1, 0) == 1;
    }

    Task<> writeWaiting() {
        for (; !waiting.empty(); waiting.pop_front()) {
            stream.binary(waiting.front().Binary);
            co_await stream.async_write(asio::buffer(*waiting.front().Data), use_awaitable);
        }
    }

    Task<> keepAlive(bool sendHeartbeats) {
        const ws::Frame heartbeat = ws::BuildRequest("Heartbeat");
        for (int tick = 1; !closed; tick = tick % heartbeatsPerPing + 1) {
            ticker.expires_after(heartbeatInterval);
            co_await ticker.async_wait(use_awaitable);
            if (sendHeartbeats) queue(heartbeat);
            if (tick < heartbeatsPerPing) continue;
            if (clock().Since(lastPong) >= pongLimit) {
                close();
            } else if (!std::exchange(pinging, true)) {
                spawn(ping());
            }
        }
    }

    /// Apart from keepAlive, which must go on while a stuck client holds the ping up.
    Task<> ping() {
        const websocket::ping_data empty;
        co_await stream.async_ping(empty, use_awaitable);
        pinging = false;
    }

    websocket::stream<Socket, false> stream;
    asio::steady_timer ticker;
    const Site& site;
    ws::SessionId id = 0;
    std::deque<ws::Frame> waiting;  // the first is being written
    platform::Time lastPong;
    bool pinging = false;
    bool closed = false;
};

}  // namespace

Task<> ServeWebSocket(beast::tcp_stream stream, const RawRequest& request, ws::Roles roles, const Site& site,
                      ws::SessionId& lastSession) {
    const auto socket = std::make_shared<WebSocket>(stream.release_socket(), site);
    co_await socket->Serve(request, roles, lastSession);
}

}  // namespace morva::http
