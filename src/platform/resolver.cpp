#include "platform/resolver.h"

#include <algorithm>

#include <ares.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/socket.h"
#include "utils/lifetime.h"

namespace morva::platform {
namespace {

using Answer = std::optional<Result<std::vector<IpAddress>>>;

/// Our own socket calls, because only connect knows whether a socket may be bound to the interface.
constexpr ares_socket_functions socketCalls{
    .asocket = [](int family, int type, int protocol,
                  void*) { return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol); },
    .aclose = [](int socket, void*) { return ::close(socket); },
    .aconnect =
        [](int socket, const sockaddr* to, socklen_t size, void* interface) {
            const IpAddress server = IpAddress::FromSocketAddress(to).value_or(IpAddress());
            if (!BindToInterface(socket, *static_cast<const std::string*>(interface), server)) return -1;
            return ::connect(socket, to, size);
        },
    .arecvfrom = [](int socket, void* buffer, std::size_t size, int flags, sockaddr* from, socklen_t* fromSize,
                    void*) { return ::recvfrom(socket, buffer, size, flags, from, fromSize); },
    .asendv =
        [](int socket, const iovec* pieces, int count, void*) {
            const msghdr message{.msg_iov = const_cast<iovec*>(pieces), .msg_iovlen = static_cast<std::size_t>(count)};
            return ::sendmsg(socket, &message, MSG_NOSIGNAL);
        },
};

Failure noAnswer() {
    return Fail(Error{"no answer", make_error_code(std::errc::timed_out)});
}

void takeAnswer(void* target, int status, int /*timeouts*/, ares_addrinfo* info) {
    std::vector<IpAddress> addresses;
    for (const ares_addrinfo_node* node = info ? info->nodes : nullptr; node; node = node->ai_next) {
        if (const auto address = IpAddress::FromSocketAddress(node->ai_addr)) addresses.push_back(*address);
    }
    if (info) ::ares_freeaddrinfo(info);
    std::ranges::stable_partition(addresses, &IpAddress::IsV4);

    Answer& answer = *static_cast<Answer*>(target);
    if (!addresses.empty()) {
        answer.emplace(std::move(addresses));
    } else if (status == ARES_SUCCESS || status == ARES_ENOTFOUND || status == ARES_ENODATA) {
        answer.emplace(Fail("not found"));
    } else if (status == ARES_ETIMEOUT) {
        answer.emplace(noAnswer());
    } else {
        answer.emplace(Fail("{}", ::ares_strerror(status)));
    }
}

/// Waits for the resolver's sockets or its next resend, and lets it go on.
Result<> advance(ares_channel channel, Duration limit, const std::stop_token& stop) {
    std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> sockets{};
    const unsigned wanted = ::ares_getsock(channel, sockets.data(), sockets.size());
    std::vector<pollfd> watched;
    for (unsigned i = 0; i < sockets.size(); ++i) {
        const short events = (wanted >> i & 1 ? POLLIN : 0) | (wanted >> (i + sockets.size()) & 1 ? POLLOUT : 0);
        if (events != 0) watched.push_back({sockets[i], events, 0});
    }
    if (timeval next{}; ::ares_timeout(channel, nullptr, &next))
        limit = std::min<Duration>(limit, std::chrono::seconds(next.tv_sec) + std::chrono::microseconds(next.tv_usec));

    TRY(Poll(watched, limit, stop));
    for (const pollfd& socket : watched) {
        ::ares_process_fd(channel, socket.revents & ~POLLOUT ? socket.fd : ARES_SOCKET_BAD,
                          socket.revents & POLLOUT ? socket.fd : ARES_SOCKET_BAD);
    }
    ::ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    return {};
}

/// c-ares doubles its wait after each round of the servers; with each listed three times, a lost query is sent again
/// every second for as long as one lookup of the self-test may take.
void askEverySecond(ares_channel channel) {
    constexpr int rounds = 3;
    ares_addr_port_node* configured = nullptr;
    if (::ares_get_servers_ports(channel, &configured) != ARES_SUCCESS) return;
    const utils::OnExit release([&] { ::ares_free_data(configured); });

    std::vector<ares_addr_port_node> servers;
    for (int round = 0; round < rounds; ++round) {
        for (const ares_addr_port_node* server = configured; server; server = server->next) servers.push_back(*server);
    }
    if (servers.empty()) return;
    for (std::size_t i = 0; i < servers.size(); ++i)
        servers[i].next = i + 1 < servers.size() ? &servers[i + 1] : nullptr;
    ::ares_set_servers_ports(channel, servers.data());
}

}  // namespace

Result<std::vector<IpAddress>> Lookup(const std::string& host, const Egress& egress, Duration limit,
                                      const std::stop_token& stop) {
    if (const auto literal = IpAddress::Parse(host)) return std::vector{*literal};
    const Time deadline = std::chrono::steady_clock::now() + limit;

    Answer answer;
    std::string interface = egress.Interface;
    ares_channel channel = nullptr;
    ares_options options{.timeout = 1000};
    if (const int status = ::ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS); status != ARES_SUCCESS)
        return Fail("{}", ::ares_strerror(status));
    const utils::OnExit release([&] { ::ares_destroy(channel); });
    ::ares_set_socket_functions(channel, &socketCalls, &interface);
    if (egress.NameServer) ::ares_set_servers_csv(channel, egress.NameServer->Text().c_str());
    askEverySecond(channel);

    const ares_addrinfo_hints hints{.ai_flags = ARES_AI_NOSORT, .ai_family = AF_UNSPEC};
    ::ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, takeAnswer, &answer);
    while (!answer) {
        const Duration left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) return noAnswer();
        TRY(advance(channel, left, stop));
    }
    return *answer;
}

}  // namespace morva::platform
