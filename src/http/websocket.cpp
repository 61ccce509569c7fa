#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "http/transport.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::http {
namespace {

namespace websocket = beast::websocket;
using asio::use_awaitable;

/// The largest honest message, a program or the equipment mapping, is a few dozen kilobytes.
constexpr std::size_t maxMessageBytes = 1 << 20;

/// After this many calls the reader lets the dispatcher catch up, so that a flood cannot crowd out the control loop.
constexpr int callsPerTurn = 32;
/// And while this many frames wait for a client it reads no more of the client's calls, so that one that calls faster
/// than it reads the answers is slowed down rather than cut off.
constexpr std::size_t pauseAtWaitingFrames = ws::Connection::MaxWaitingFrames / 2;
constexpr std::size_t resumeAtWaitingFrames = ws::Connection::MaxWaitingFrames / 4;
constexpr auto writerStallLimit = 1s;

constexpr auto closeHandshakeLimit = 10s;

/// A close frame with the status "try again later" (1013), which the page tells apart from a lost network: the
/// cabinet is there, but has too many connections just now.
constexpr std::array<unsigned char, 4> roomNeededFrame{0x88, 2, 0x03, 0xF5};

/// What a connection's reading buffer keeps between messages; a rare large one gives its memory back.
constexpr std::size_t keptBufferBytes = 64 * 1024;

/// Carries one client's messages between its socket and its session on the dispatcher. Lives on the socket thread; the
/// bounds of what waits for the client and its keep-alive are the connection's.
class WebSocket : public ws::Link, public std::enable_shared_from_this<WebSocket> {
public:
    WebSocket(Socket socket, const Site& site)
        : stream(std::move(socket)), drained(stream.get_executor()), site(site) {}

    Task<> Serve(const RawRequest& request, const ws::Roles& roles, ws::SessionId& lastSession,
                 platform::Admission::Place& place) {
        place.ClosedBy([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) return;
            self->tellRoomWasNeeded();
            self->close();
        });
        // An open page keeps its place by what it says and by answering the pings.
        const utils::OnExit served([this] { servedPlace = nullptr; });
        servedPlace = &place;
        stream.set_option(websocket::stream_base::timeout{closeHandshakeLimit, websocket::stream_base::none(), false});
        stream.read_message_max(maxMessageBytes);
        stream.auto_fragment(false);
        co_await stream.async_accept(request, use_awaitable);

        id = ++lastSession;
        connection = std::make_shared<ws::Connection>(id, roles.IsLocal, site.Dispatcher.Clock(), weak_from_this());
        stream.control_callback([this, connection = connection](websocket::frame_type type, beast::string_view) {
            if (type != websocket::frame_type::pong) return;
            connection->Ponged();
            if (servedPlace) servedPlace->Active();
        });
        site.Dispatcher.Post([&sessions = site.Sessions, id = id, roles, connection = connection] {
            sessions.Open(id, roles, connection);
        });
        co_await read();
        close();
    }

    void Write(const ws::Frame& frame) override {
        onSocketThread([frame](WebSocket& self) { self.spawn(self.write(frame)); });
    }

    void Ping() override {
        onSocketThread([](WebSocket& self) {
            if (!self.closed && !std::exchange(self.pinging, true)) self.spawn(self.ping());
        });
    }

    void Close() override {
        onSocketThread([](WebSocket& self) { self.close(); });
    }

private:
    template <class Action>
    void onSocketThread(Action action) {
        asio::post(stream.get_executor(), [self = shared_from_this(), action] { action(*self); });
    }

    void spawn(Task<> task) {
        asio::co_spawn(stream.get_executor(), std::move(task),
                       [self = shared_from_this()](const std::exception_ptr& failure) {
                           if (failure) self->close();
                           RethrowUnlessNetworkError(failure);
                       });
    }

    void close() {
        if (std::exchange(closed, true)) return;
        beast::error_code ignored;
        stream.next_layer().close(ignored);
        drained.cancel();
        if (!connection) return;
        connection->Close();
        site.Dispatcher.Post([&sessions = site.Sessions, id = id] { sessions.Close(id); });
    }

    /// Only between frames, and only as far as the socket takes it at once: the descriptor must go back now.
    void tellRoomWasNeeded() {
        if (closed || writing > 0 || pinging) return;
        Socket& socket = stream.next_layer();
        beast::error_code ignored;
        socket.non_blocking(true, ignored);
        socket.write_some(asio::buffer(roomNeededFrame), ignored);
    }

    Task<> read() {
        const dispatch::Job nothing = [] {};
        for (int calls = 0; !closed;) {
            message.clear();
            if (message.capacity() > keptBufferBytes) message = beast::flat_buffer();
            beast::error_code error;
            co_await stream.async_read(message, asio::redirect_error(use_awaitable, error));
            if (error) break;
            if (servedPlace) servedPlace->Active();
            if (!stream.got_text()) continue;

            std::string_view text(static_cast<const char*>(message.data().data()), message.size());
            while (!closed && handleFirst(text)) {
                if (++calls % callsPerTurn != 0) continue;
                co_await RunOn(site.Dispatcher, nothing);
                while (!closed && connection->Waiting() >= pauseAtWaitingFrames) {
                    const std::uint64_t before = framesSent;
                    beast::error_code woken;
                    drained.expires_after(writerStallLimit);
                    co_await drained.async_wait(asio::redirect_error(use_awaitable, woken));
                    // One that takes nothing at all is not waited for: its frames pile up, and that cuts it off.
                    if (framesSent == before) break;
                }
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
                std::ignore = connection->Queue(incoming->Answer);
                break;
            case ws::Incoming::Kind::Nothing:
                break;
        }
        return true;
    }

    Task<> write(ws::Frame frame) {
        beast::error_code error;
        if (!closed) {
            stream.binary(frame.Binary);
            ++writing;
            co_await stream.async_write(asio::buffer(*frame.Data), asio::redirect_error(use_awaitable, error));
            --writing;
        }
        ++framesSent;
        connection->Sent(!closed && !error);
        if (connection->Waiting() <= resumeAtWaitingFrames) drained.cancel();
    }

    /// Apart from the writes, since a client that reads nothing holds them up.
    Task<> ping() {
        const websocket::ping_data empty;
        co_await stream.async_ping(empty, use_awaitable);
        pinging = false;
    }

    websocket::stream<Socket, false> stream;
    /// Woken when the frames that made the reader pause have gone out.
    asio::steady_timer drained;
    const Site& site;
    ws::SessionId id = 0;
    std::shared_ptr<ws::Connection> connection;
    /// Kept between messages, so that a busy connection does not allocate for each.
    beast::flat_buffer message;
    std::uint64_t framesSent = 0;
    /// The connection's place, while Serve runs.
    platform::Admission::Place* servedPlace = nullptr;
    /// Frames under way, into which no other bytes may go.
    int writing = 0;
    bool pinging = false;
    bool closed = false;
};

}  // namespace

Task<> ServeWebSocket(beast::tcp_stream stream, const RawRequest& request, ws::Roles roles, const Site& site,
                      ws::SessionId& lastSession, platform::Admission::Place& place) {
    const auto socket = std::make_shared<WebSocket>(stream.release_socket(), site);
    co_await socket->Serve(request, roles, lastSession, place);
}

}  // namespace morva::http
