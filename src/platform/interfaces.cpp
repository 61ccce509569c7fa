#include "platform/interfaces.h"

#include <algorithm>
#include <bit>

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>

#include "utils/file.h"
#include "utils/lifetime.h"
#include "utils/text.h"

namespace morva::platform {
namespace {

int mtuOf(const std::string& name) {
    const utils::Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    name.copy(request.ifr_name, IFNAMSIZ - 1);
    return ::ioctl(socket.Get(), SIOCGIFMTU, &request) == 0 ? request.ifr_mtu : 0;
}

int prefixLengthOf(const sockaddr* netmask) {
    const IpAddress mask = IpAddress::FromSocketAddress(netmask).value_or(IpAddress());
    int ones = 0;
    for (const std::uint8_t byte : mask.Bytes()) ones += std::popcount(byte);
    return ones;
}

void addAddress(NetInterface& interface, const ifaddrs& entry) {
    if (entry.ifa_addr && entry.ifa_addr->sa_family == AF_PACKET) {
        const auto& link = *reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
        const utils::ByteView bytes(link.sll_addr, std::min<std::size_t>(link.sll_halen, sizeof link.sll_addr));
        if (std::ranges::any_of(bytes, std::identity())) interface.HardwareAddress.assign(bytes.begin(), bytes.end());
    } else if (const auto address = IpAddress::FromSocketAddress(entry.ifa_addr)) {
        interface.Addresses.push_back({*address, prefixLengthOf(entry.ifa_netmask)});
    }
}

}  // namespace

std::optional<Subnet> NetInterface::FirstIPv4() const {
    const auto found = std::ranges::find_if(Addresses, [](const Subnet& subnet) { return subnet.Address.IsV4(); });
    return found == Addresses.end() ? std::nullopt : std::optional(*found);
}

Result<std::vector<NetInterface>> ListInterfaces() {
    ifaddrs* entries = nullptr;
    if (::getifaddrs(&entries) != 0) return FailErrno("getifaddrs");
    const utils::OnExit release([&] { ::freeifaddrs(entries); });

    std::vector<NetInterface> interfaces;
    for (const ifaddrs* entry = entries; entry; entry = entry->ifa_next) {
        // An address with the label "eth0:1" belongs to eth0.
        const std::string name(utils::Cut(entry->ifa_name, ":").Before);
        auto known = std::ranges::find(interfaces, name, &NetInterface::Name);
        if (known == interfaces.end()) {
            known = interfaces.insert(known, {.Name = name,
                                              .Index = static_cast<int>(::if_nametoindex(name.c_str())),
                                              .Mtu = mtuOf(name),
                                              .Up = (entry->ifa_flags & IFF_UP) != 0,
                                              .Loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0});
        }
        addAddress(*known, *entry);
    }
    return interfaces;
}

Result<NetInterface> FindInterface(std::string_view name) {
    for (NetInterface& interface : TRY(ListInterfaces())) {
        if (interface.Name == name) return std::move(interface);
    }
    return Fail("no such network interface");
}

std::string FormatMac(utils::ByteView address) {
    std::string text;
    for (const std::uint8_t byte : address) text += fmt::format("{}{:02x}", text.empty() ? "" : ":", byte);
    return text;
}

}  // namespace morva::platform
