/*
 * Gathers an interface's addressing from the system's interface list, its default route and the
 * network daemon, and passes configuration changes on to that daemon. The slow reading happens
 * without a lock; `mutex` then guards the one reading that is kept, whichever interface it was
 * for. The internet verdict is not kept with it but added whenever a reading is handed out. In
 * developer mode the configuration lives in memory only.
 */
#include "network/interfaces.h"

#include <algorithm>

#include "network/netmask.h"
#include "network/routes.h"
#include "utils/text.h"

namespace morva::network {
namespace {

constexpr auto readingLifeTime = 5s;

/// For a developer's machine, whose wired port has another name.
std::optional<NetInfo> sampleInfo(const platform::Machine& machine, const std::string& iface) {
    if (!machine.Dev || iface != WiredInterface) return std::nullopt;
    return NetInfo{.IP = "192.168.1.42",
                   .Prefix = "24",
                   .Mask = "255.255.255.0",
                   .Gateway = "192.168.1.1",
                   .DNS = "192.168.1.1",
                   .MAC = "dc:a6:32:11:22:33",
                   .Sample = true};
}

std::vector<std::string> allIPv4(std::string_view text) {
    std::vector<std::string> addresses;
    for (const std::string_view word : utils::Words(text)) {
        const auto address = platform::IpAddress::ParseV4(utils::Trim(word, "[](),:|"));
        if (address && std::ranges::count(addresses, address->Text()) == 0) addresses.push_back(address->Text());
    }
    return addresses;
}

}  // namespace

Result<std::string> GetNetworkMAC(const platform::Machine& machine, const std::string& iface) {
    const auto found = platform::FindInterface(iface);
    if (found) return platform::FormatMac(found->HardwareAddress);
    if (const auto sample = sampleInfo(machine, iface)) return sample->MAC;
    return Wrap(found.error(), "interface {} not found", utils::Quote(iface));
}

Interfaces::Interfaces(platform::Machine machine, dispatch::Pool& pool)
    : machine(machine), backend(machine), internet(machine.Clock, pool) {}

std::optional<NetInfo> Interfaces::RecentNetworkInfo(const std::string& iface) {
    const std::scoped_lock lock(mutex);
    if (!last || last->Iface != iface || machine.Clock.Since(last->At) >= readingLifeTime) return std::nullopt;
    return mergeConnectivity(last->Info);
}

NetInfo Interfaces::GetNetworkInfo(const std::string& iface, const std::stop_token& stop) {
    const std::optional<NetInfo> fresh = fetchNetworkInfo(iface, stop);
    // Locked only after the fetch, which may run commands, so that RecentNetworkInfo need not wait
    // for them.
    const std::scoped_lock lock(mutex);
    if (fresh) last = {iface, *fresh, machine.Clock.Now()};
    // After a failed fetch the kept reading serves at any age, but only for the interface it was
    // taken from.
    return last && last->Iface == iface ? mergeConnectivity(last->Info) : NetInfo{};
}

std::optional<NetInfo> Interfaces::fetchNetworkInfo(const std::string& iface, const std::stop_token& stop) {
    const auto found = platform::FindInterface(iface);
    // The sample stands in only when the lookup fails, so a developer's machine that does have the
    // port shows its real data.
    if (!found) return sampleInfo(machine, iface);

    NetInfo info{.MAC = platform::FormatMac(found->HardwareAddress)};
    if (const auto subnet = found->FirstIPv4()) {
        info.IP = subnet->Address.Text();
        info.Prefix = std::to_string(subnet->PrefixLength);
        info.Mask = CIDRToNetmask(subnet->PrefixLength);
    }
    if (const auto route = DefaultRouteOf(machine, iface))
        info.Gateway = route->Gateway.value_or(platform::IpAddress()).Text();
    if (const auto servers = NameServers(iface, stop); !servers.empty()) info.DNS = servers.front();
    return info;
}

NetInfo Interfaces::mergeConnectivity(NetInfo info) {
    const auto address = platform::IpAddress::ParseV4(info.IP);
    // Without an address the verdict is not asked for, and both flags stay false: neither online
    // nor checking.
    if (!address || address->IsUnspecified()) return info;
    const std::optional<bool> verdict = internet.Verdict();
    info.Internet = verdict.value_or(false);
    info.InternetChecking = !verdict.has_value();
    return info;
}

std::vector<std::string> Interfaces::NameServers(const std::string& iface, const std::stop_token& stop) {
    // A failed question counts as an empty answer; either way resolv.conf decides.
    std::vector<std::string> own = allIPv4(backend.Get(stop).DescribeDNS(iface, stop).value_or(""));
    if (!own.empty()) return own;

    constexpr std::string_view keyword = "nameserver ";
    const std::string configuration = utils::ReadTrimmed(machine.At("/etc/resolv.conf"));
    for (std::string_view line : utils::Split(configuration, "\n")) {
        line = utils::Trim(line);
        // The entry is taken as it stands, so unlike those above it may be an IPv6 address.
        if (line.starts_with(keyword)) return {std::string(utils::Trim(line.substr(keyword.size())))};
    }
    return {};
}

Result<DHCPLease> Interfaces::ReadDHCPLease(const std::string& iface, const std::stop_token& stop) {
    return backend.Get(stop).ReadDHCPLease(iface, stop);
}

Result<NetworkConfig> Interfaces::GetNetworkConfig(const std::stop_token& stop) {
    if (!machine.Dev) return backend.Get(stop).GetConfig(stop);
    const std::scoped_lock lock(mutex);
    return simulated;
}

Result<> Interfaces::SetNetworkConfig(const NetworkConfig& config, const std::stop_token& stop) {
    if (config.Method != "auto" && !config.IsManual())
        return Fail("invalid method {}: must be auto or manual", utils::Quote(config.Method));
    if (machine.Dev) {
        const std::scoped_lock lock(mutex);
        simulated = config;
        return {};
    }

    // Changes take turns for as long as the daemon needs, while `mutex` stays free for readers
    // until the change is done.
    const std::scoped_lock oneAtATime(changing);
    TRY(backend.Get(stop).SetConfig(config, stop));
    const std::scoped_lock lock(mutex);
    // The kept reading describes the old addressing, and RecentNetworkInfo would go on handing it
    // out until it is five seconds old.
    last.reset();
    return {};
}

}  // namespace morva::network
