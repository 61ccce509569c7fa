// Whether another device has the panel's address, by the ARP probes of RFC 5227.

#include "hmi/nettest/probes.h"
#include "platform/interfaces.h"

namespace morva::hmi::nettest {
namespace {

using utils::Bytes;
using utils::ByteView;

constexpr int probeCount = 3;
constexpr auto probeInterval = 200ms;
constexpr auto listeningTime = 1400ms;

// RFC 826.
constexpr std::array<std::uint8_t, 6> ipv4OverEthernet{0, 1, 0x08, 0x00, 6, 4};
constexpr std::uint16_t request = 1;
constexpr std::uint16_t reply = 2;
constexpr std::size_t macBytes = 6;
constexpr std::size_t operationAt = 6;
constexpr std::size_t senderMacAt = 8;
constexpr std::size_t senderAddressAt = 14;
constexpr std::size_t targetAddressAt = 24;
constexpr std::size_t packetBytes = 28;

/// Its sender address stays 0.0.0.0, so that nobody's ARP table learns from it.
Bytes buildARPProbe(ByteView ownMac, const platform::IpAddress& address) {
    Bytes packet(packetBytes);
    std::ranges::copy(ipv4OverEthernet, packet.begin());
    packet[operationAt + 1] = request;
    std::ranges::copy(ownMac.first(std::min(ownMac.size(), macBytes)), packet.begin() + senderMacAt);
    std::ranges::copy(address.Bytes(), packet.begin() + targetAddressAt);
    return packet;
}

/// The hardware address of a sender that uses the address as its own.
std::optional<Bytes> claimant(ByteView packet, const platform::IpAddress& address) {
    if (packet.size() < packetBytes || !std::ranges::equal(packet.first(operationAt), ipv4OverEthernet)) return {};
    const auto operation = utils::ReadBigEndian<std::uint16_t>(packet, operationAt);
    if (operation != request && operation != reply) return {};
    if (platform::IpAddress::FromBytes(packet.subspan(senderAddressAt, 4)) != address) return {};
    return Bytes(&packet[senderMacAt], &packet[senderMacAt + macBytes]);
}

Result<std::optional<Bytes>> arpProbe(const Run& run, platform::Socket& socket, ByteView ownMac) {
    // With the cable and Wi-Fi on one network, the kernel answers for this address on the other interface.
    const auto ownInterfaces = TRY(platform::ListInterfaces());
    const platform::IpAddress& address = run.Facts.Address.Address;
    const platform::Clock& clock = run.Machine.Clock;

    const platform::Time start = clock.Now();
    for (int sent = 1; sent <= probeCount; ++sent) {
        TRY(socket.Send(buildARPProbe(ownMac, address)));
        const platform::Time until = start + (sent < probeCount ? sent * probeInterval : listeningTime);
        while (true) {
            const auto packet = socket.Receive(until - clock.Now(), run.Stop());
            if (!packet && packet.error().Is(std::errc::timed_out)) break;
            const auto mac = claimant(TRY(packet), address);
            if (mac && std::ranges::count(ownInterfaces, *mac, &platform::NetInterface::HardwareAddress) == 0)
                return mac;
        }
    }
    return std::nullopt;
}

/// Without the right or a kernel that has packet sockets, the unit cannot probe; nothing is wrong with the network.
bool cannotProbeHere(const Error& error) {
    using enum std::errc;
    return platform::IsNotPermitted(error) || error.Is(operation_not_supported) ||
           error.Is(address_family_not_supported) || error.Is(protocol_not_supported);
}

}  // namespace

Outcome CheckConflict(Run& run, Values& values) {
    const std::string hardwareType = run.ReadSysNet("type");
    const auto interface = platform::FindInterface(run.Iface);
    if (!interface || (!hardwareType.empty() && hardwareType != "1")) return Skipped("skip_no_arp");

    auto socket = platform::Socket::OpenArp(interface->Index);
    const auto other = socket ? arpProbe(run, *socket, interface->HardwareAddress) : Fail(socket.error());
    if (!other && cannotProbeHere(other.error())) return Skipped("skip_no_permission");
    if (!other) return Skipped("skip_unavailable", other.error().Text);

    values["address"] = run.Facts.Address.Address.Text();
    if (*other) {
        values["otherDevice"] = platform::FormatMac(**other);
        return Failing("ip_conflict", "ip_conflict", {{"ip", values["address"]}, {"mac", values["otherDevice"]}});
    }
    values["replies"] = "none";
    values["probes"] = std::to_string(probeCount);
    return {};
}

}  // namespace morva::hmi::nettest
