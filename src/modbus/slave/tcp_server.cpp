/*
 * Serves the register image over Modbus TCP with coroutines on the socket thread. One coroutine
 * accepts connections and starts another for each, which must get a place among the peers before
 * it reads requests and writes replies; a third closes quiet peers once a minute. Closing a socket
 * is how a connection is ended from outside: its pending read or write fails, the coroutine
 * unwinds, and only then does its entry leave the list. Each coroutine holds a shared pointer to
 * the listener, which therefore can outlive the server object.
 */
#include "modbus/slave/tcp_server.h"

#include <list>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/tcp.h"
#include "utils/counted_log.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::modbus::slave {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

/// Transaction id, protocol id and length, two bytes each.
using Header = std::array<std::uint8_t, 6>;
constexpr std::size_t protocolOffset = 2;
constexpr std::size_t lengthOffset = 4;
// The length counts the slave id and the function code, which Image::Answer reads without checking
// the size.
constexpr std::size_t shortestRequest = 2;
constexpr std::size_t longestRequest = 254;

std::string peerName(const tcp::socket& socket) {
    // Takes the error instead of an exception when the peer has already gone; the name is then
    // that of an empty endpoint.
    boost::system::error_code gone;
    const tcp::endpoint peer = socket.remote_endpoint(gone);
    asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return fmt::format(fmt::runtime(address.is_v6() ? "[{}]:{}" : "{}:{}"), address.to_string(), peer.port());
}

/// The peers that are connected, oldest first, each with its place among the clients.
class Peers {
public:
    // The socket is borrowed from the coroutine that serves it, which removes the entry before the
    // socket is destroyed.
    struct Peer {
        tcp::socket* Socket;
        platform::Time LastRequest;
        platform::Admission::Place Place;
    };
    using Entry = std::list<Peer>::iterator;

    Peers(const platform::Clock& clock, platform::Admission& clients)
        : clock(clock), share(clock, TCPServer::MaxConnections, &clients) {}

    /// Closes those that have been quiet too long. Empty when the newcomer gets no place.
    std::optional<Entry> Add(tcp::socket& socket) {
        // Quiet peers give up their places before the newcomer asks for one.
        CloseIdle();
        const asio::ip::address address = platform::PeerAddress(socket);
        // Listed before it is admitted because the callback needs the entry to find the socket. A
        // list keeps the iterator valid while other peers come and go.
        const Entry entry = peers.insert(peers.end(), {&socket, clock.Now(), {}});
        const std::string origin = platform::ClientOrigin(address);
        auto place = share.Admit(origin, address.is_loopback(), [entry] {
            boost::system::error_code ignored;
            entry->Socket->close(ignored);
        });
        if (const auto due = share.TallyDue())
            Logf("[modbus.tcp] Modbus TCP clients are crowding, the latest from {}: {}", peerName(socket),
                 share.Describe(*due));
        if (!place) {
            peers.erase(entry);
            return std::nullopt;
        }
        entry->Place = std::move(*place);
        return entry;
    }

    // Frees the place at once but leaves the entry, since the peer's coroutine still holds an
    // iterator to it. An entry met again before that coroutine has ended is not logged twice, as
    // its socket is no longer open.
    void CloseIdle() {
        for (Peer& peer : peers) {
            if (clock.Since(peer.LastRequest) > TCPServer::IdleLimit) {
                close(peer, "it has been quiet too long");
                peer.Place = {};
            }
        }
    }

    void Answered(Entry entry) {
        entry->LastRequest = clock.Now();
        entry->Place.Active();
    }
    void Remove(Entry entry) { peers.erase(entry); }

    void CloseAll() {
        boost::system::error_code ignored;
        for (const Peer& peer : peers) peer.Socket->close(ignored);
    }

private:
    void close(Peer& peer, std::string_view reason) {
        if (!peer.Socket->is_open()) return;
        Logf("[modbus.tcp] Closing Modbus TCP connection from {}: {}", peerName(*peer.Socket), reason);
        boost::system::error_code ignored;
        peer.Socket->close(ignored);
    }

    const platform::Clock& clock;
    /// This server's share of the clients' places, which it gives up as it goes.
    platform::Admission share;
    // Declared after the share, so that the places held here are given back before the share
    // itself is destroyed.
    std::list<Peer> peers;
};

/// Until the peer leaves or sends something that is not Modbus.
asio::awaitable<void> answerRequests(tcp::socket& socket, const Image& image, const std::function<void()>& answered) {
    while (true) {
        Header header{};
        // Reads exactly six bytes, and throws when the peer hangs up, which is the usual way out
        // of the loop. Requests sent in a burst wait in the stream and are answered in order.
        co_await asio::async_read(socket, asio::buffer(header), asio::use_awaitable);
        const std::size_t length = utils::ReadBigEndian<std::uint16_t>(header, lengthOffset);
        if (utils::ReadBigEndian<std::uint16_t>(header, protocolOffset) != 0) co_return;
        if (length < shortestRequest || length > longestRequest) co_return;

        utils::Bytes request(length);
        co_await asio::async_read(socket, asio::buffer(request), asio::use_awaitable);
        // Told before the image is asked, so a request for another slave id also counts as
        // activity, though it gets no reply.
        answered();
        const auto reply = image.Answer(request);
        if (!reply) continue;

        // The transaction and protocol ids go back as they came, and the length is new. A reply
        // with two registers has 3 + 4 = 7 bytes, so the length is 7 and the frame 13 bytes.
        utils::Bytes frame(header.begin(), header.begin() + lengthOffset);
        utils::AppendBigEndian<std::uint16_t>(frame, reply->size());
        frame.insert(frame.end(), reply->begin(), reply->end());
        co_await asio::async_write(socket, asio::buffer(frame), asio::use_awaitable);
    }
}

}  // namespace

/// Belongs to the socket thread, whose coroutines keep it alive.
class TCPServer::Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::shared_ptr<const Image> image, platform::IoThread& io, const platform::Clock& clock,
             std::uint16_t port)
        : image(std::move(image)),
          port(port),
          acceptor(io.Context()),
          sweeper(io.Context()),
          peers(clock, io.Clients()) {}

    void Open() {
        Logf("[hmi.modbus] Listening on port {} for modbus TCP", port);
        if (const auto listening = platform::ListenTCP(acceptor, port); !listening) {
            Logf("[hmi.modbus] Error serving modbus TCP: {}", listening.error());
            return logStopped();
        }
        asio::co_spawn(acceptor.get_executor(), accept(shared_from_this()), platform::RethrowUnlessNetworkError);
        asio::co_spawn(acceptor.get_executor(), sweep(shared_from_this()), platform::RethrowUnlessNetworkError);
    }

    void Close() {
        if (!acceptor.is_open()) return;
        boost::system::error_code ignored;
        // The acceptor goes first: the coroutines take a closed acceptor as the sign to stop. The
        // cancelled timer and the closed sockets then wake those that are waiting.
        acceptor.close(ignored);
        sweeper.cancel();
        peers.CloseAll();
        logStopped();
    }

private:
    asio::awaitable<void> accept(std::shared_ptr<Listener> self) {
        while (true) {
            tcp::socket socket = co_await platform::AcceptTCP(acceptor);
            asio::co_spawn(acceptor.get_executor(), serve(self, std::move(socket)),
                           platform::RethrowUnlessNetworkError);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<Listener> self, tcp::socket socket) {
        // Close may have run between the accept and this start. CloseAll could not have known this
        // socket, so the check keeps it from being served after the stop.
        if (!acceptor.is_open()) co_return;
        const std::optional<Peers::Entry> admitted = peers.Add(socket);
        if (!admitted) co_return;
        const Peers::Entry entry = *admitted;
        const std::string peer = peerName(socket);
        // A crowd that comes and goes costs the card a line a minute, as its refusals do.
        connections.Logf("connections accepted", "[modbus.tcp] Accepted Modbus TCP connection from {}", peer);
        // Runs on a plain return and on an exception alike, so no entry is left pointing to a
        // destroyed socket. The name was taken earlier because a closed socket can no longer tell
        // it.
        const utils::OnExit leave([&] {
            self->peers.Remove(entry);
            self->connections.Logf("connections closed", "[modbus.tcp] Closed Modbus TCP connection from {}", peer);
        });
        // The callback is a temporary that lives until the awaited coroutine has finished, so that
        // coroutine may hold it by reference.
        co_await answerRequests(socket, *image, [&] { peers.Answered(entry); });
    }

    /// Also between arrivals, so that a quiet peer does not keep its descriptor for good.
    /// `self` keeps the listener for as long as this runs.
    asio::awaitable<void> sweep([[maybe_unused]] std::shared_ptr<Listener> self) {
        constexpr auto interval = 1min;
        // Covers a timer that had already expired when Close cancelled it: the wait then ends
        // without an error, and this test ends the loop.
        while (acceptor.is_open()) {
            sweeper.expires_after(interval);
            co_await sweeper.async_wait(asio::use_awaitable);
            peers.CloseIdle();
            connections.Tell();
        }
    }

    void logStopped() const { Logf("[hmi.modbus] Stopped listening on port {} for modbus TCP", port); }

    const std::shared_ptr<const Image> image;
    const std::uint16_t port;
    tcp::acceptor acceptor;
    asio::steady_timer sweeper;
    Peers peers;
    utils::CountedLog connections{"[modbus.tcp]"};
};

TCPServer::TCPServer(std::shared_ptr<const Image> image, platform::IoThread& io, const platform::Clock& clock,
                     std::uint16_t port)
    : io(io), listener(std::make_shared<Listener>(std::move(image), io, clock, port)) {
    // Posted, so that the acceptor is used on the socket thread. The constructor does not report a
    // port that cannot be opened; Open logs it.
    io.Post(std::bind_front(&Listener::Open, listener));
}

TCPServer::~TCPServer() {
    // The bound pointer keeps the listener alive until Close has run. The destructor does not wait
    // for that, so connections may last a little longer than this object.
    io.Post(std::bind_front(&Listener::Close, listener));
}

}  // namespace morva::modbus::slave
