#include "network/routes.h"

#include <algorithm>

#include <net/route.h>

#include "utils/text.h"

namespace morva::network {
namespace {

std::optional<platform::IpAddress> gatewayOf(std::string_view hex) {
    const auto number = utils::ParseInt<std::uint32_t>(hex, 16);
    if (hex.size() != 8 || number.value_or(0) == 0) return std::nullopt;
    utils::Bytes bytes;
    utils::AppendLittleEndian(bytes, *number);
    return platform::IpAddress::FromBytes(bytes);
}

}  // namespace

std::string DefaultRoute::Text() const {
    return fmt::format("{} {}, metric {}", Iface, Gateway ? "via " + Gateway->Text() : "direct", Metric);
}

Result<std::vector<DefaultRoute>> ReadDefaultRoutes(const platform::Machine& machine) {
    enum Column { Iface, Destination, Gateway, Flags, RefCount, Use, Metric, Mask };
    const std::string table = TRY(utils::ReadFile(machine.At("/proc/net/route")));

    std::vector<DefaultRoute> routes;
    for (const std::string_view line : utils::Split(table, "\n")) {
        const auto row = utils::Words(line);
        if (row.size() <= Mask || row[Destination] != "00000000" || row[Mask] != "00000000") continue;
        const bool up = utils::ParseInt<std::uint32_t>(row[Flags], 16).value_or(0) & RTF_UP;
        const auto metric = utils::ParseInt<std::int64_t>(row[Metric]);
        if (up && metric) routes.push_back({std::string(row[Iface]), gatewayOf(row[Gateway]), *metric});
    }
    std::ranges::stable_sort(routes, {}, &DefaultRoute::Metric);
    return routes;
}

std::optional<DefaultRoute> DefaultRouteOf(const platform::Machine& machine, std::string_view iface) {
    for (const DefaultRoute& route : ReadDefaultRoutes(machine).value_or(std::vector<DefaultRoute>())) {
        if (route.Iface == iface) return route;
    }
    return std::nullopt;
}

}  // namespace morva::network
