#include "discovery/responder.h"

#include <boost/asio/ip/udp.hpp>

#include "codec/json.h"
#include "platform/ports.h"
#include "platform/socket.h"
#include "raspberry/system_info.h"
#include "utils/log.h"
#include "utils/version.h"

namespace morva::discovery {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

struct DiscoveryResponse {
    std::string Magic = "MORVA_RESPONSE";
    std::string Name;
    std::string Type;
    std::string Serial;
    std::string Version{utils::Version()};
    std::string IPAddress;
    int Port = platform::ports::Web;

    static constexpr auto Fields() {
        using Self = DiscoveryResponse;
        return std::tuple{Field(&Self::Magic, "magic"),     Field(&Self::Name, "name"),
                          Field(&Self::Type, "type"),       Field(&Self::Serial, "serial"),
                          Field(&Self::Version, "version"), Field(&Self::IPAddress, "ip"),
                          Field(&Self::Port, "port")};
    }
};

/// A reply is ten times the size of its request, and the sender's address may be forged; so there are few of them.
class TokenBucket {
public:
    bool Take(platform::Time now) {
        fullAt = std::max(fullAt, now);
        if (fullAt - now > (capacity - 1) * refill) return false;
        fullAt += refill;
        return true;
    }

private:
    static constexpr int capacity = 5;
    static constexpr auto refill = 1s;
    platform::Time fullAt;
};

/// Connecting a UDP socket sends nothing, but makes the kernel choose the address that it would send from.
std::string getOutboundIP(const udp::endpoint& peer) {
    const platform::Endpoint to{*platform::IpAddress::FromSocketAddress(peer.data()), peer.port()};
    const auto socket = platform::Socket::Dial(platform::Transport::Udp, to, "", 0s, {});
    return (socket ? socket->LocalAddress() : platform::IpAddress()).Text();
}

}  // namespace

class Responder::Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(platform::IoThread& io, dispatch::Dispatcher& dispatcher, std::function<SysInfo()> getSysInfo)
        : io(io), dispatcher(dispatcher), getSysInfo(std::move(getSysInfo)), socket(io.Context()) {}

    Result<> Start() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return FailErrno("socket");
        socket.assign(udp::v4(), fd);
        socket.non_blocking(true);
        boost::system::error_code error;
        socket.bind({udp::v4(), platform::ports::Discovery}, error);
        if (error) return FailSystem(error, "listen on UDP port", std::to_string(platform::ports::Discovery));

        serial = raspberry::GetCPUSerial().value_or("");
        if (serial.empty()) serial = std::string(16, '0');
        io.Post([self = shared_from_this()] { self->listen(); });
        Logf("[discovery] Listening for discovery broadcasts on port {}", platform::ports::Discovery);
        return {};
    }

    void Close() {
        io.Post([self = shared_from_this()] { self->socket.close(); });
    }

private:
    void listen() {
        socket.async_receive_from(asio::buffer(request), sender,
                                  [self = shared_from_this()](boost::system::error_code error, std::size_t size) {
                                      if (!error) self->take({self->request.data(), size});
                                  });
    }

    /// The next request is read only when this one has been answered.
    void take(std::string_view text) {
        if (utils::Trim(text) != "MORVA_DISCOVER" || !replies.Take(dispatcher.Clock().Now())) return listen();
        Logf("[discovery] Received discovery request from {}:{}", sender.address().to_string(), sender.port());
        dispatcher.Post([self = shared_from_this()] {
            self->io.Post([self, info = self->getSysInfo()] {
                self->sendResponse(info);
                self->listen();
            });
        });
    }

    void sendResponse(const SysInfo& info) {
        const auto json = codec::ToJson(DiscoveryResponse{
            .Name = info.Name, .Type = info.RoomType, .Serial = serial, .IPAddress = getOutboundIP(sender)});
        if (!json) return Logf("[discovery] Error marshaling response: {}", json.error());
        boost::system::error_code error;
        socket.send_to(asio::buffer(*json), sender, 0, error);
        if (error) Logf("[discovery] Error sending response: {}", error.message());
    }

    platform::IoThread& io;
    dispatch::Dispatcher& dispatcher;
    const std::function<SysInfo()> getSysInfo;
    udp::socket socket;
    std::string serial;
    TokenBucket replies;
    std::array<char, 1024> request{};
    udp::endpoint sender;
};

Responder::Responder(platform::IoThread& io, dispatch::Dispatcher& dispatcher, std::function<SysInfo()> getSysInfo)
    : listener(std::make_shared<Listener>(io, dispatcher, std::move(getSysInfo))) {}

Result<> Responder::Start() {
    return listener->Start();
}

void Responder::Close() {
    listener->Close();
}

}  // namespace morva::discovery
