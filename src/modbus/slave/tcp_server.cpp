#include "modbus/slave/tcp_server.h"

#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/tcp.h"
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
constexpr std::size_t shortestRequest = 2;
constexpr std::size_t longestRequest = 254;

std::string peerName(const tcp::socket& socket) {
    boost::system::error_code gone;
    const tcp::endpoint peer = socket.remote_endpoint(gone);
    asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return fmt::format(fmt::runtime(address.is_v6() ? "[{}]:{}" : "{}:{}"), address.to_string(), peer.port());
}

/// Until the peer leaves or sends something that is not Modbus.
asio::awaitable<void> answerRequests(tcp::socket& socket, const Image& image) {
    while (true) {
        Header header{};
        co_await asio::async_read(socket, asio::buffer(header), asio::use_awaitable);
        const std::size_t length = utils::ReadBigEndian<std::uint16_t>(header, lengthOffset);
        if (utils::ReadBigEndian<std::uint16_t>(header, protocolOffset) != 0) co_return;
        if (length < shortestRequest || length > longestRequest) co_return;

        utils::Bytes request(length);
        co_await asio::async_read(socket, asio::buffer(request), asio::use_awaitable);
        const auto reply = image.Answer(request);
        if (!reply) continue;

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
    Listener(std::shared_ptr<const Image> image, asio::io_context& context, std::uint16_t port)
        : image(std::move(image)), port(port), acceptor(context) {}

    void Open() {
        Logf("[hmi.modbus] Listening on port {} for modbus TCP", port);
        if (const auto listening = platform::ListenTCP(acceptor, port); !listening) {
            Logf("[hmi.modbus] Error serving modbus TCP: {}", listening.error());
            return logStopped();
        }
        asio::co_spawn(acceptor.get_executor(), accept(shared_from_this()), platform::RethrowUnlessNetworkError);
    }

    void Close() {
        if (!acceptor.is_open()) return;
        boost::system::error_code ignored;
        acceptor.close(ignored);
        for (tcp::socket* connection : connections) connection->close(ignored);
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
        if (!acceptor.is_open()) co_return;
        const std::string peer = peerName(socket);
        Logf("[modbus.tcp] Accepted Modbus TCP connection from {}", peer);
        connections.insert(&socket);
        const utils::OnExit leave([&] {
            self->connections.erase(&socket);
            Logf("[modbus.tcp] Closed Modbus TCP connection from {}", peer);
        });
        co_await answerRequests(socket, *image);
    }

    void logStopped() const { Logf("[hmi.modbus] Stopped listening on port {} for modbus TCP", port); }

    const std::shared_ptr<const Image> image;
    const std::uint16_t port;
    tcp::acceptor acceptor;
    std::set<tcp::socket*> connections;
};

TCPServer::TCPServer(std::shared_ptr<const Image> image, platform::IoThread& io, std::uint16_t port)
    : io(io), listener(std::make_shared<Listener>(std::move(image), io.Context(), port)) {
    io.Post(std::bind_front(&Listener::Open, listener));
}

TCPServer::~TCPServer() {
    io.Post(std::bind_front(&Listener::Close, listener));
}

}  // namespace morva::modbus::slave
