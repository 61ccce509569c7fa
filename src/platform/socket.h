#pragma once

#include <span>
#include <stop_token>
#include <string>

#include <poll.h>

#include "platform/commands.h"
#include "platform/ip.h"
#include "utils/file.h"

namespace morva::platform {

enum class Transport { Tcp, Udp };

/// A socket for a thread that may wait, as the network probes do. Servers belong on the IoThread instead.
/// Its waits fail with timed_out after their limit and with operation_canceled on the stop request.
class Socket {
public:
    /// A connection that leaves through the named interface; see BindToInterface.
    static Result<Socket> Dial(Transport transport, const Endpoint& peer, const std::string& interface, Duration limit,
                               const std::stop_token& stop);

    /// A UDP socket that shares its port with the host's own clients and may send broadcasts.
    static Result<Socket> ListenUdp(const Endpoint& local, const std::string& interface);

    /// Sends and receives the ARP packets of one interface, without their link header. Send broadcasts.
    static Result<Socket> OpenArp(int interfaceIndex);

    /// One datagram.
    Result<> Send(utils::ByteView bytes);
    Result<> SendTo(const Endpoint& peer, utils::ByteView bytes);
    Result<utils::Bytes> Receive(Duration limit, const std::stop_token& stop);

    IpAddress LocalAddress() const;

private:
    static Result<Socket> open(int family, int type);
    explicit Socket(utils::Descriptor descriptor) : descriptor(std::move(descriptor)) {}

    Result<> await(short event, Duration limit, const std::stop_token& stop) const;

    utils::Descriptor descriptor;
    int arpInterface = 0;
};

/// Makes a socket's packets leave through that interface whatever the routes say. Does nothing without a name, or when
/// the destination is the host itself, which no other interface leads to.
Result<> BindToInterface(int socket, const std::string& interface, const IpAddress& destination);

/// poll(2) that also ends on the stop request, which is its only failure. Says whether any descriptor is ready.
Result<bool> Poll(std::span<pollfd> watched, Duration limit, const std::stop_token& stop);

/// The failures of a wait on the network.
Failure FailTimedOut();
Failure FailCancelled();

/// The process lacks the capability for a packet socket, or for binding to an interface.
bool IsNotPermitted(const Error& error);

/// Whether a public resolver can be reached through the interface, or by any route when the name is empty.
bool CheckInternet(Commands& commands, const std::string& interface, const std::stop_token& stop);

}  // namespace morva::platform
