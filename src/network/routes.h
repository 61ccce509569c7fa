#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ip.h"
#include "platform/machine.h"

namespace morva::network {

struct DefaultRoute {
    std::string Iface;
    /// None on a point-to-point link.
    std::optional<platform::IpAddress> Gateway;
    std::int64_t Metric = 0;

    /// "eth0 via 192.168.1.1, metric 100"
    std::string Text() const;
};

/// The kernel's IPv4 default routes, the preferred one first.
Result<std::vector<DefaultRoute>> ReadDefaultRoutes(const platform::Machine& machine);

/// The first of them that leads through the interface.
std::optional<DefaultRoute> DefaultRouteOf(const platform::Machine& machine, std::string_view iface);

}  // namespace morva::network
