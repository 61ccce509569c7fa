#include "platform/proxy.h"

#include <algorithm>

#include "platform/commands.h"
#include "platform/ip.h"
#include "utils/text.h"

namespace morva::platform {
namespace {

/// An entry of NO_PROXY is "*", an address, a network, a host with its port, or a domain with all that is under it.
bool exempts(std::string_view entry, const Url& target) {
    if (entry == "*" || entry == utils::ToLower(target.Authority())) return true;
    if (const auto address = IpAddress::Parse(target.HostName())) {
        const auto network = Subnet::Parse(entry);
        return network ? network->Contains(*address) : IpAddress::Parse(entry) == address;
    }
    const std::string_view domain = utils::Trim(entry, "*.");
    return !domain.empty() && ("." + utils::ToLower(target.Host)).ends_with(fmt::format(".{}", domain));
}

}  // namespace

std::string ProxyVariable(const std::string& name) {
    const std::string value = Environment(name.c_str());
    return value.empty() ? Environment(utils::ToLower(name).c_str()) : value;
}

Result<std::optional<Url>> ProxyFor(const Url& target) {
    const std::string proxy = ProxyVariable(target.Scheme == "https" ? "HTTPS_PROXY" : "HTTP_PROXY");
    const std::string exemptions = "localhost,127.0.0.0/8,::1," + utils::ToLower(ProxyVariable("NO_PROXY"));
    const auto applies = [&](std::string_view entry) { return exempts(utils::Trim(entry), target); };
    if (proxy.empty() || std::ranges::any_of(utils::Split(exemptions, ","), applies)) return std::nullopt;
    return TRY(Url::Parse(utils::Contains(proxy, "://") ? proxy : "http://" + proxy));
}

}  // namespace morva::platform
