#include "platform/tcp.h"

#include <algorithm>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fcntl.h>

#include "platform/time.h"

namespace morva::platform {

namespace asio = boost::asio;
using asio::ip::tcp;

Result<> ListenTCP(tcp::acceptor& acceptor, std::uint16_t port) {
    boost::system::error_code error;
    tcp::endpoint endpoint(tcp::v6(), port);
    acceptor.open(endpoint.protocol(), error);
    if (error) {
        // A kernel without IPv6.
        endpoint = {tcp::v4(), port};
        acceptor.open(endpoint.protocol(), error);
    } else {
        acceptor.set_option(asio::ip::v6_only(false), error);
    }
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(tcp::acceptor::max_listen_connections, error);
    if (error) {
        acceptor = tcp::acceptor(acceptor.get_executor());
        return FailSystem(error, fmt::format("listen tcp :{}", port));
    }
    ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
    return {};
}

asio::awaitable<tcp::socket> AcceptTCP(tcp::acceptor& acceptor) {
    while (true) {
        boost::system::error_code error;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (!acceptor.is_open()) throw boost::system::system_error(asio::error::operation_aborted);
        if (!error) {
            ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
            socket.set_option(tcp::no_delay(true), error);
            // Or a peer that has lost power would hold its descriptor for good.
            socket.set_option(tcp::socket::keep_alive(true), error);
            co_return socket;
        }
        // Out of descriptors, as a rule, which passes.
        asio::steady_timer pause(acceptor.get_executor(), 100ms);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

asio::ip::address PeerAddress(const tcp::socket& socket) {
    boost::system::error_code gone;
    const asio::ip::address address = socket.remote_endpoint(gone).address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) return make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

std::string ClientOrigin(const asio::ip::address& address) {
    if (!address.is_v6() || address.is_loopback()) return address.to_string();
    asio::ip::address_v6::bytes_type network = address.to_v6().to_bytes();
    std::fill(network.begin() + 8, network.end(), 0);
    return asio::ip::make_address_v6(network).to_string() + "/64";
}

void RethrowUnlessNetworkError(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const boost::system::system_error&) {
        return;
    }
}

}  // namespace morva::platform
