#include "platform/socket.h"

#include <algorithm>
#include <cstring>

#include <net/ethernet.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include "platform/hosts.h"

namespace morva::platform {
namespace {

constexpr std::size_t maxDatagramBytes = 1500;

/// An address in the form that the socket calls take.
class SocketAddress {
public:
    explicit SocketAddress(const Endpoint& endpoint) {
        const utils::ByteView bytes = endpoint.Address.Bytes();
        if (endpoint.Address.IsV4()) {
            sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(endpoint.Port)};
            std::memcpy(&v4.sin_addr, bytes.data(), sizeof v4.sin_addr);
            assign(v4);
        } else {
            sockaddr_in6 v6{.sin6_family = AF_INET6, .sin6_port = htons(endpoint.Port)};
            std::memcpy(&v6.sin6_addr, bytes.data(), sizeof v6.sin6_addr);
            assign(v6);
        }
    }

    /// ARP to every station on the interface's link.
    explicit SocketAddress(int interfaceIndex) {
        assign(sockaddr_ll{.sll_family = AF_PACKET,
                           .sll_protocol = htons(ETH_P_ARP),
                           .sll_ifindex = interfaceIndex,
                           .sll_halen = ETH_ALEN,
                           .sll_addr = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}});
    }

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    socklen_t Size() const { return size; }
    int Family() const { return storage.ss_family; }

private:
    template <class Raw>
    void assign(const Raw& raw) {
        std::memcpy(&storage, &raw, sizeof raw);
        size = sizeof raw;
    }

    sockaddr_storage storage{};
    socklen_t size = 0;
};

Result<> sendTo(int socket, const sockaddr* to, socklen_t size, utils::ByteView bytes) {
    if (::sendto(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL, to, size) < 0) return FailErrno("send");
    return {};
}

}  // namespace

Result<Socket> Socket::open(int family, int type) {
    utils::Descriptor descriptor(::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!descriptor) return FailErrno("socket");
    return Socket(std::move(descriptor));
}

Result<Socket> Socket::Dial(Transport transport, const Endpoint& peer, const std::string& interface, Duration limit,
                            const std::stop_token& stop) {
    const auto connect = [&]() -> Result<Socket> {
        const SocketAddress address(peer);
        Socket socket = TRY(open(address.Family(), transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM));
        const int fd = socket.descriptor.Get();
        TRY(BindToInterface(fd, interface, peer.Address));
        if (::connect(fd, address.Get(), address.Size()) == 0) return socket;
        if (errno != EINPROGRESS) return FailErrno("connect");

        TRY(socket.await(POLLOUT, limit, stop));
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) return FailSystem({error, std::generic_category()}, "connect");
        return socket;
    };
    auto socket = connect();
    if (!socket) return Wrap(socket.error(), "dial {} {}", transport == Transport::Tcp ? "tcp" : "udp", peer.Text());
    return socket;
}

Result<Socket> Socket::ListenUdp(const Endpoint& local, const std::string& interface) {
    const SocketAddress address(local);
    Socket socket = TRY(open(address.Family(), SOCK_DGRAM));
    const int fd = socket.descriptor.Get();
    for (const int option : {SO_REUSEADDR, SO_REUSEPORT, SO_BROADCAST}) {
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on) != 0) return FailErrno("setsockopt");
    }
    TRY(BindToInterface(fd, interface, {}));
    if (::bind(fd, address.Get(), address.Size()) != 0) return FailErrno("bind");
    return socket;
}

Result<Socket> Socket::OpenArp(int interfaceIndex) {
    // It gets its protocol only with the interface, so that no other interface's packet slips in before.
    const SocketAddress address(interfaceIndex);
    Socket socket = TRY(open(AF_PACKET, SOCK_DGRAM));
    if (::bind(socket.descriptor.Get(), address.Get(), address.Size()) != 0) return FailErrno("bind");
    socket.arpInterface = interfaceIndex;
    return socket;
}

Result<> Socket::Send(utils::ByteView bytes) {
    if (arpInterface == 0) return sendTo(descriptor.Get(), nullptr, 0, bytes);
    const SocketAddress everyone(arpInterface);
    return sendTo(descriptor.Get(), everyone.Get(), everyone.Size(), bytes);
}

Result<> Socket::SendTo(const Endpoint& peer, utils::ByteView bytes) {
    const SocketAddress address(peer);
    return sendTo(descriptor.Get(), address.Get(), address.Size(), bytes);
}

Result<utils::Bytes> Socket::Receive(Duration limit, const std::stop_token& stop) {
    TRY(await(POLLIN, limit, stop));
    utils::Bytes datagram(maxDatagramBytes);
    const ssize_t count = ::recv(descriptor.Get(), datagram.data(), datagram.size(), 0);
    if (count < 0) return FailErrno("receive");
    datagram.resize(count);
    return datagram;
}

IpAddress Socket::LocalAddress() const {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    ::getsockname(descriptor.Get(), address, &size);
    return IpAddress::FromSocketAddress(address).value_or(IpAddress());
}

Result<> Socket::await(short event, Duration limit, const std::stop_token& stop) const {
    // A peer that never stops sending must not keep its reader beyond the limit.
    if (limit <= 0s) return FailTimedOut();
    pollfd watched{descriptor.Get(), event, 0};
    if (!TRY(Poll({&watched, 1}, limit, stop))) return FailTimedOut();
    return {};
}

Result<> BindToInterface(int socket, const std::string& interface, const IpAddress& destination) {
    if (interface.empty() || destination.IsLoopback()) return {};
    if (::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(), interface.size() + 1) != 0)
        return FailErrno("bind to", interface);
    return {};
}

Result<bool> Poll(std::span<pollfd> watched, Duration limit, const std::stop_token& stop) {
    const utils::Descriptor alarm(::eventfd(0, EFD_CLOEXEC));
    const std::stop_callback onStop(stop, [&] { ::eventfd_write(alarm.Get(), 1); });
    std::vector<pollfd> all(watched.begin(), watched.end());
    all.push_back({alarm.Get(), POLLIN, 0});

    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(std::clamp<Duration>(limit, 0s, 24h));
    const auto ready = TEMP_FAILURE_RETRY(::poll(all.data(), all.size(), static_cast<int>(millis.count())));
    if (stop.stop_requested()) return FailCancelled();
    std::copy_n(all.begin(), watched.size(), watched.begin());
    return ready > 0;
}

Failure FailTimedOut() {
    return Fail(Error{"timed out", make_error_code(std::errc::timed_out)});
}

Failure FailCancelled() {
    return Fail(Error{"cancelled", make_error_code(std::errc::operation_canceled)});
}

bool IsNotPermitted(const Error& error) {
    return error.Is(std::errc::operation_not_permitted) || error.Is(std::errc::permission_denied);
}

bool CheckInternet(Commands& commands, const std::string& interface, const std::stop_token& stop) {
    using hosts::PublicResolver1;
    using hosts::PublicResolver2;
    constexpr Endpoint targets[] = {{PublicResolver1, 53},
                                    {PublicResolver2, 53},
                                    {PublicResolver1, 80},
                                    {PublicResolver2, 80},
                                    {PublicResolver1, 443}};
    for (const Endpoint& target : targets) {
        if (Socket::Dial(Transport::Tcp, target, interface, 2s, stop)) return true;
    }
    if (interface.empty()) return false;
    const Command ping{.Args = {"ping", "-c", "1", "-W", "3", "-I", interface, PublicResolver1.Text()}, .Timeout = 4s};
    return commands.Run(ping, stop).Status.has_value();
}

}  // namespace morva::platform
