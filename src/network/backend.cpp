#include "network/backend.h"

#include <algorithm>

#include "network/netmask.h"
#include "utils/text.h"

namespace morva::network {

void Backend::takeAddress(NetworkConfig& config, std::string_view text) {
    const utils::Halves halves = utils::Cut(text, "/");
    config.IP = halves.Before;
    config.Mask = CIDRToNetmask(utils::ParseInt(halves.After).value_or(-1));
}

namespace {

/// A dotted quad as a person writes it, and as the backends read it back.
bool isAddress(std::string_view text) {
    const auto address = platform::IpAddress::ParseV4(text);
    return address && !address->IsUnspecified() && address->Text() == text;
}

}  // namespace

Result<std::string> Backend::checkedAddress(const NetworkConfig& config) {
    const auto prefixLength = NetmaskToPrefix(config.Mask);
    if (!prefixLength) return Fail("invalid mask {}", utils::Quote(config.Mask));
    if (!isAddress(config.IP)) return Fail("invalid address {}", utils::Quote(config.IP));

    for (const std::string& value : {config.Gateway, config.DNS}) {
        // In a unit file a trailing backslash joins the next line to this one.
        if (value.find_first_of({'\n', '\r', '\0'}) != std::string::npos || utils::Trim(value).ends_with('\\'))
            return Fail("invalid value {}: must be a single line", utils::Quote(value));
    }
    // A gateway that is no address leaves the unit without a default route.
    if (!config.Gateway.empty() && !isAddress(config.Gateway))
        return Fail("invalid gateway {}", utils::Quote(config.Gateway));
    if (!config.DNS.empty()) {
        const std::vector<std::string> servers = nameServers(config);
        if (servers.empty() || !std::ranges::all_of(servers, isAddress))
            return Fail("invalid name server {}", utils::Quote(config.DNS));
    }
    return fmt::format("{}/{}", config.IP, *prefixLength);
}

std::vector<std::string> Backend::nameServers(const NetworkConfig& config) {
    const std::string list = utils::ReplaceAll(config.DNS, ",", " ");
    std::vector<std::string> servers;
    for (const std::string_view server : utils::Words(list)) servers.emplace_back(server);
    return servers;
}

Result<> Backend::runStep(platform::Commands& commands, std::string_view step, std::vector<std::string> args,
                          const std::stop_token& stop) {
    // NetworkManager waits up to 90 s for a connection to come up.
    const auto ran = commands.Run({.Args = std::move(args), .Timeout = 2min, .Combined = true}, stop);
    if (!ran.Status) return Fail("{} failed: {}: {}", step, ran.Status.error(), ran.Out);
    return {};
}

const Backend& BackendChoice::Get(const std::stop_token& stop) {
    const std::scoped_lock lock(mutex);
    if (chosen) return *chosen;
    const Backend& found = machine.IsServiceActive("systemd-networkd", stop) ? *networkd : *networkManager;
    // A question that was cut short has not been answered with "no".
    if (!stop.stop_requested()) chosen = &found;
    return found;
}

}  // namespace morva::network
