#pragma once

// Brings Asio with it: for source files only.

#include <cstdint>
#include <exception>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "utils/result.h"

namespace morva::platform {

/// On all addresses, IPv4 and IPv6.
Result<> ListenTCP(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port);

/// The next connection. Failures that pass are waited out; it throws only when the acceptor has been closed.
boost::asio::awaitable<boost::asio::ip::tcp::socket> AcceptTCP(boost::asio::ip::tcp::acceptor& acceptor);

/// Where a connection comes from, an IPv4 peer of a dual-stack socket as IPv4. Unspecified once the peer has gone.
boost::asio::ip::address PeerAddress(const boost::asio::ip::tcp::socket& socket);

/// Where a client comes from as the admission of clients counts it: an IPv4 address, or the network of 64 bits that
/// an IPv6 address lies in, since one machine may take as many addresses there as it likes.
std::string ClientOrigin(const boost::asio::ip::address& address);

/// For co_spawn. A peer that goes away is no news; anything else is logged by the socket thread's guard.
void RethrowUnlessNetworkError(const std::exception_ptr& failure);

}  // namespace morva::platform
