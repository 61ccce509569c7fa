// How the panel itself is set up: its address, its firewall and its routes. Nothing here sends a packet.

#include "hmi/nettest/probes.h"
#include "host/host.h"
#include "network/netmask.h"
#include "network/routes.h"

namespace morva::hmi::nettest {
namespace {

using platform::Subnet;

/// Returns the first IPv4 address.
std::optional<Subnet> showAddresses(const platform::NetInterface& interface, Values& values) {
    // The interface's own order decides: the first IPv4 address is the one the other checks work
    // with, and later ones are merely listed as additional.
    std::optional<Subnet> first;
    std::vector<std::string> additional;
    std::vector<platform::IpAddress> ipv6;
    for (const Subnet& subnet : interface.Addresses) {
        if (!subnet.Address.IsV4()) {
            ipv6.push_back(subnet.Address);
        } else if (first) {
            additional.push_back(subnet.Text());
        } else {
            first = subnet;
        }
    }
    // These two are written even when there is no IPv4 address, so the rows stay visible with an
    // empty value.
    values["ip"] = first ? first->Address.Text() : "";
    values["mask"] = first ? network::CIDRToNetmask(first->PrefixLength) : "";
    ShowUnlessEmpty(values, "additional", utils::Join(additional, ", "));
    ShowUnlessEmpty(values, "ipv6", utils::Join(ipv6, ", "));
    return first;
}

std::string portText(const firewall::PortState& port, std::string_view iface) {
    // The first obstacle wins: a closed port is "blocked" whatever its networks, and whether
    // something listens matters once the port can be reached from this interface.
    if (!port.Open) return "blocked";
    if (!port.AcceptedOn(iface)) return "not on this network";
    return port.Listening ? "open" : "open, nothing listening";
}

Outcome subnetOverlap(const Run& run, Values& values) {
    const Subnet& own = run.Facts.Address;
    // If the interfaces cannot be listed, the list counts as empty and no overlap is reported.
    for (const auto& other : platform::ListInterfaces().value_or(std::vector<platform::NetInterface>())) {
        if (other.Name == run.Iface || !other.Up || other.Loopback) continue;
        for (const Subnet& subnet : other.Addresses) {
            if (subnet.Address.IsLinkLocal() || (!own.Contains(subnet.Address) && !subnet.Contains(own.Address)))
                continue;
            const std::string network = subnet.Network().Text();
            values["overlap"] = fmt::format("{} {}", other.Name, network);
            return Warning("subnet_overlap", "separate_subnets", {{"other", other.Name}, {"subnet", network}});
        }
    }
    return {};
}

Outcome defaultRoute(Run& run, Values& values) {
    const auto routes = network::ReadDefaultRoutes(run.Machine);
    if (!routes) {
        values["routes"] = "unreadable: " + routes.error().Text;
        // An unreadable table is shown among the values but gives no verdict of its own.
        return {};
    }
    std::vector<std::string> texts;
    for (const network::DefaultRoute& route : *routes) texts.push_back(route.Text());
    values["defaultRoutes"] = texts.empty() ? "none" : utils::Join(texts, "; ");

    if (std::ranges::count(*routes, run.Iface, &network::DefaultRoute::Iface) == 0) {
        // With no default route through this interface, the verdict hangs on the gateway that
        // CheckIPConfig stored: without one the route is simply unused, with one it is missing.
        if (!run.Facts.Gateway) return Passed("route_unused");
        return Warning("route_missing", "check_gateway", {{"gateway", run.Facts.Gateway->Text()}});
    }
    // The list has at least one entry here, because the count above was not zero. Its first route
    // is taken as the one in use.
    run.Facts.Primary = routes->front().Iface == run.Iface;
    return run.Facts.Primary ? Passed("route_primary") : Passed("route_backup", {{"primary", routes->front().Iface}});
}

}  // namespace

// Fills the address, gateway and name servers in the facts that the firewall, routing, DHCP and
// DNS checks read, so it has to run before them.
Outcome CheckIPConfig(Run& run, Values& values) {
    Facts& facts = run.Facts;
    const auto address = showAddresses(platform::FindInterface(run.Iface).value_or(platform::NetInterface{}), values);
    if (const auto route = network::DefaultRouteOf(run.Machine, run.Iface)) {
        facts.Gateway = route->Gateway;
        // A default route without a gateway means a point-to-point link. With no default route at
        // all both facts stay as they were, which can end in the no_gateway warning below.
        facts.PointToPoint = !route->Gateway;
    }
    facts.NameServers = run.Host.Interfaces.NameServers(run.Iface, run.Stop());

    values["gateway"] = facts.Gateway ? facts.Gateway->Text() : "";
    values["dns"] = utils::Join(facts.NameServers, ", ");
    if (facts.PointToPoint) values["route"] = "point-to-point, no gateway";
    if (run.Kind == Kind::Ethernet) {
        const auto config = run.Host.Interfaces.GetNetworkConfig(run.Stop());
        if (config) ShowUnlessEmpty(values, "method", config->Method);
    }

    // The verdicts come after all values are written, so gateway and DNS are shown even for an
    // interface without IPv4. They run from the most basic cause to the least, and the first that
    // applies hides the rest.
    if (!address) return Failing("no_ipv4", "check_dhcp");
    facts.Address = *address;
    if (address->Address.IsLinkLocal()) return Warning("link_local", "check_dhcp", {{"ip", values["ip"]}});
    if (!facts.Gateway && !facts.PointToPoint) return Warning("no_gateway", "check_gateway");
    if (facts.NameServers.empty()) return Warning("no_dns", "check_dns");
    return facts.PointToPoint ? Passed("point_to_point") : Outcome{};
}

Outcome CheckFirewall(Run& run, Values& values) {
    const firewall::Status status = run.Host.Firewall.Inspect(run.Host.Firewall.Load(), run.Stop());
    std::vector<std::string> open;
    for (const firewall::PortState& port : status.Ports) {
        values[port.Label()] = portText(port, run.Iface) + (port.Applied ? "" : ", not as set");
        // A port that is open for another network alone gets its row above but stays out of the
        // list in the verdict.
        if (port.Open && port.AcceptedOn(run.Iface)) open.push_back(port.PortLabel());
    }
    values["Kiosk browser"] = status.Jailed ? "loopback only" : "can reach the network";
    if (status.Simulated) values["simulated"] = "true";

    // Rules that are not active at all come before rules that differ from the settings, as the
    // second says little without the first.
    if (!status.Active) return Failing("firewall_not_applied", "firewall_reapply", {}, status.Error);
    if (!status.Matches) {
        return Failing("firewall_mismatch", "firewall_reapply", {},
                       status.Jailed ? "" : "the kiosk browser isn't limited to loopback");
    }
    const std::string ip = run.Facts.Address.Address.Text();
    if (open.empty()) return Passed("firewall_closed", {{"ip", ip}});
    return Passed("firewall_open", {{"ip", ip}, {"ports", utils::Join(open, ", ")}});
}

Outcome CheckRouting(Run& run, Values& values) {
    // Both checks run whatever the first one finds, and in this order, so the route values and
    // Facts.Primary are filled in even when subnets overlap.
    return Worst({subnetOverlap(run, values), defaultRoute(run, values)});
}

}  // namespace morva::hmi::nettest
