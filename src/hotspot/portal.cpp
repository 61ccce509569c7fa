#include "hotspot/portal.h"

#include <algorithm>
#include <array>
#include <list>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <fcntl.h>

#include "hotspot/dns.h"
#include "platform/ports.h"
#include "platform/tcp.h"
#include "platform/time.h"
#include "utils/file.h"
#include "utils/log.h"

namespace morva::hotspot {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::use_awaitable;
using asio::ip::tcp;
using asio::ip::udp;

constexpr std::uint16_t dnsPort = 53;
constexpr std::uint16_t httpPort = 80;
constexpr std::size_t maxQueryBytes = 512;
constexpr auto headerLimit = 10s;
constexpr auto idleLimit = 30s;
constexpr auto acceptRetryPause = 100ms;

/// Binds to the panel's address, although networkd may not have put it on the interface yet.
template <class Socket>
Result<> bindEarly(Socket& socket, std::uint16_t port) {
    const typename Socket::endpoint_type local(asio::ip::make_address(PanelAddress.Text()), port);
    const std::string name = platform::Endpoint{PanelAddress, port}.Text();
    const int on = 1;
    utils::Descriptor fd(::socket(AF_INET, local.protocol().type() | SOCK_CLOEXEC, 0));
    if (!fd || ::setsockopt(fd.Get(), IPPROTO_IP, IP_FREEBIND, &on, sizeof on) != 0 ||
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.Get(), local.data(), local.size()) != 0)
        return FailErrno("listen on", name);
    socket.assign(local.protocol(), fd.Release());
    return {};
}

/// Ends by throwing, when the phone goes or falls silent.
asio::awaitable<void> portalRedirect(std::shared_ptr<beast::tcp_stream> phone) {
    beast::flat_buffer buffer;
    for (bool again = true; again;) {
        phone->expires_after(headerLimit);
        beast::http::request_parser<beast::http::empty_body> request;
        request.body_limit(std::numeric_limits<std::uint64_t>::max());
        co_await beast::http::async_read_header(*phone, buffer, request, use_awaitable);
        again = request.is_done() && request.keep_alive();

        beast::http::response<beast::http::empty_body> redirect(beast::http::status::found, request.get().version());
        redirect.set(beast::http::field::location, PortalURL());
        redirect.set(beast::http::field::cache_control, "no-store");
        redirect.content_length(0);
        redirect.keep_alive(again);
        phone->expires_after(idleLimit);
        co_await beast::http::async_write(*phone, redirect, use_awaitable);
        if (again && buffer.size() == 0) {
            // A phone may keep the connection for its next request; once that begins, its header has the usual limit.
            phone->expires_after(idleLimit);
            buffer.commit(co_await phone->async_read_some(buffer.prepare(4096), use_awaitable));
        }
    }
    // Closing on a body that is still unread would reset the connection, and the phone would lose the answer.
    phone->socket().shutdown(tcp::socket::shutdown_send);
    while (true) co_await phone->async_read_some(buffer.prepare(4096), use_awaitable);
}

/// Running out of descriptors or memory passes; the listener is still good.
bool passes(const boost::system::error_code& error) {
    static constexpr std::array transient{EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EINTR};
    return error.category() == boost::system::system_category() &&
           std::ranges::find(transient, error.value()) != transient.end();
}

}  // namespace

class Portal::Responders : public std::enable_shared_from_this<Responders> {
public:
    explicit Responders(platform::IoThread& io) : dns(io.Context()), web(io.Context()), clients(io.Clients()) {}

    Result<> Start() {
        TRY(bindEarly(dns, dnsPort));
        TRY(bindEarly(web, httpPort));
        if (::listen(web.native_handle(), SOMAXCONN) != 0) return FailErrno("listen");
        spawn(serveDNS());
        spawn(serveWeb());
        return {};
    }

    void Close() {
        dns.close();
        web.close();
        for (const auto& entry : phones) {
            if (const auto phone = entry.lock()) phone->close();
        }
    }

private:
    asio::awaitable<void> serveDNS() {
        std::array<std::uint8_t, maxQueryBytes> query{};
        udp::endpoint sender;
        boost::system::error_code error;
        auto noting = asio::redirect_error(use_awaitable, error);
        while (true) {
            const std::size_t size = co_await dns.async_receive_from(asio::buffer(query), sender, noting);
            if (error) break;
            const auto reply = DnsReply(std::span(query).first(size), PanelAddress);
            if (reply) co_await dns.async_send_to(asio::buffer(*reply), sender, noting);
        }
        if (dns.is_open()) Logf("[hotspot] Portal DNS: {}", error.message());
    }

    asio::awaitable<void> serveWeb() {
        boost::system::error_code error;
        while (true) {
            tcp::socket accepted = co_await web.async_accept(asio::redirect_error(use_awaitable, error));
            if (!web.is_open()) co_return;
            if (passes(error)) {
                asio::steady_timer pause(web.get_executor(), acceptRetryPause);
                co_await pause.async_wait(use_awaitable);
                continue;
            }
            if (error) break;
            ::fcntl(accepted.native_handle(), F_SETFD, FD_CLOEXEC);
            const auto phone = std::make_shared<beast::tcp_stream>(std::move(accepted));
            const asio::ip::address address = platform::PeerAddress(phone->socket());
            auto place =
                clients.Admit(platform::ClientOrigin(address), address.is_loopback(), [weak = std::weak_ptr(phone)] {
                    if (const auto closing = weak.lock()) closing->close();
                });
            if (const auto due = clients.TallyDue())
                Logf("[hotspot] Phones are crowding, the latest from {}: {}", address.to_string(),
                     clients.Describe(*due));
            if (!place) continue;
            phones.remove_if([](const auto& entry) { return entry.expired(); });
            phones.push_back(phone);
            spawn(redirect(phone, std::move(*place)));
        }
        Logf("[hotspot] Portal web: {}", error.message());
    }

    static asio::awaitable<void> redirect(std::shared_ptr<beast::tcp_stream> phone,
                                          [[maybe_unused]] platform::Admission::Place place) {
        co_await portalRedirect(std::move(phone));
    }

    /// Keeps the responders alive for as long as the task runs.
    void spawn(asio::awaitable<void> task) {
        asio::co_spawn(web.get_executor(), std::move(task),
                       [self = shared_from_this()](const std::exception_ptr& failure) {
                           platform::RethrowUnlessNetworkError(failure);
                       });
    }

    udp::socket dns;
    tcp::acceptor web;
    std::list<std::weak_ptr<beast::tcp_stream>> phones;
    platform::Admission& clients;
};

std::string PortalURL() {
    return fmt::format("http://{}:{}/", PanelAddress, platform::ports::Web);
}

// Opening and closing take their turns on the socket thread, so a new portal finds the ports of the last one free.

Portal::Portal(platform::IoThread& io) : io(io), responders(std::make_shared<Responders>(io)) {
    io.Post([starting = responders] {
        if (const auto started = starting->Start(); !started) {
            Logf("[hotspot] Starting the portal for Android phones: {}", started.error());
            starting->Close();
        }
    });
}

Portal::~Portal() {
    io.Post([closing = responders] { closing->Close(); });
}

}  // namespace morva::hotspot
