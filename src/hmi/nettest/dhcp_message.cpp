/*
 * Writes a DHCPINFORM as raw bytes and reads the answer to it. Both directions use the same fixed
 * offsets and the same cookie, followed by options of a code, a length and a value. The caller
 * passes the same transaction number to both functions, which is how an answer is matched to its
 * question.
 */
#include "hmi/nettest/dhcp_message.h"

#include <algorithm>

namespace morva::hmi::nettest {
namespace {

using utils::ByteView;

enum Operation : std::uint8_t { BootRequest = 1, BootReply = 2 };
enum MessageType : std::uint8_t { Ack = 5, Nak = 6, Inform = 8 };
enum Option : std::uint8_t {
    Pad = 0,
    SubnetMask = 1,
    Router = 3,
    NameServer = 6,
    DomainName = 15,
    Type = 53,
    ServerIdentifier = 54,
    RequestList = 55,
    End = 255
};

constexpr std::uint8_t ethernet = 1;
constexpr std::size_t transactionAt = 4;
constexpr std::size_t clientAddressAt = 12;
constexpr std::size_t serverAddressAt = 20;
constexpr std::size_t macAt = 28;
// The fixed header takes 236 bytes, then come the four bytes of the cookie, so the options start
// at 240.
constexpr std::size_t cookieAt = 236;
constexpr std::size_t optionsAt = 240;
constexpr std::array<std::uint8_t, 4> magicCookie{99, 130, 83, 99};
// Three options in a row: the message type with one byte of value, the request list with four
// codes, and the end mark, which has no length.
constexpr std::array<std::uint8_t, 10> informOptions{Type,       1,      Inform,     RequestList, 4,
                                                     SubnetMask, Router, NameServer, DomainName,  End};

}  // namespace

utils::Bytes BuildDHCPInform(ByteView transactionId, ByteView mac, const platform::IpAddress& address) {
    utils::Bytes message{BootRequest, ethernet, static_cast<std::uint8_t>(mac.size())};
    // The resize fills the rest with zeros, which is right for all fields not put below. The
    // message comes to 240 + 10 = 250 bytes.
    message.resize(optionsAt + informOptions.size());
    const auto put = [&](std::size_t at, ByteView bytes) { std::ranges::copy(bytes, &message[at]); };
    put(transactionAt, transactionId);
    put(clientAddressAt, address.Bytes());
    put(macAt, mac);
    put(cookieAt, magicCookie);
    put(optionsAt, informOptions);
    return message;
}

std::optional<DhcpReply> ParseDHCPReply(ByteView datagram, ByteView transactionId) {
    // The size is tested first, because the fixed offsets read below and in this condition all lie
    // under 240.
    if (datagram.size() < optionsAt || datagram[0] != BootReply ||
        !std::ranges::equal(datagram.subspan(transactionAt, 4), transactionId) ||
        !std::ranges::equal(datagram.subspan(cookieAt, 4), magicCookie))
        return std::nullopt;

    platform::IpAddress server = *platform::IpAddress::FromBytes(datagram.subspan(serverAddressAt, 4));
    std::uint8_t type = 0;
    ByteView rest = datagram.subspan(optionsAt);
    while (!rest.empty() && rest[0] != End) {
        // A pad is a single byte without a length, so it must be handled before a length is read.
        if (rest[0] == Pad) {
            rest = rest.subspan(1);
            continue;
        }
        // An option that claims more bytes than are left ends the walk, and what was read before
        // it still counts. With 54, 4, 10, 0 left, two bytes remain for a value of four.
        if (rest.size() < 2 || rest.size() - 2 < rest[1]) break;
        const ByteView value = rest.subspan(2, rest[1]);
        if (rest[0] == Type && value.size() == 1) {
            // An OFFER or a REQUEST echoed back is no answer to an INFORM, whatever follows it.
            if (value[0] != Ack && value[0] != Nak) return std::nullopt;
            type = value[0];
        }
        // The identifier option replaces the address taken from the header, which servers may
        // leave at zero.
        if (rest[0] == ServerIdentifier && value.size() == 4) server = *platform::IpAddress::FromBytes(value);
        rest = rest.subspan(2 + value.size());
    }
    if (type != Ack && type != Nak) return std::nullopt;
    return DhcpReply{server.IsUnspecified() ? "" : server.Text(), type == Ack};
}

}  // namespace morva::hmi::nettest
