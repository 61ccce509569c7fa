#pragma once

// The DHCPINFORM of RFC 2131, with which a server can be asked for a sign of life without touching the lease.

#include <optional>

#include "platform/ip.h"

namespace morva::hmi::nettest {

struct DhcpReply {
    /// Empty when the server does not name itself.
    std::string Server;
    /// An ACK, and not a NAK.
    bool Acknowledged = false;
};

/// `transactionId` has four bytes.
utils::Bytes BuildDHCPInform(utils::ByteView transactionId, utils::ByteView mac, const platform::IpAddress& address);

/// Empty unless the datagram is an ACK or a NAK of that transaction.
std::optional<DhcpReply> ParseDHCPReply(utils::ByteView datagram, utils::ByteView transactionId);

}  // namespace morva::hmi::nettest
