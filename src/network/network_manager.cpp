/*
 * Drives NetworkManager through nmcli. The configuration is read from and written to the profile
 * that is active on the wired port, whose name is therefore asked for first. Name servers and the
 * DHCP lease come from the device itself, for whichever interface the caller names. No answer is
 * kept between calls.
 */
#include "network/backend.h"
#include "utils/properties.h"

namespace morva::network {
namespace {

/// nmcli prints the options either on one line, between bars, or one to a line behind "DHCP4.OPTION[n]:".
utils::Properties parseOptions(std::string_view output) {
    const std::string lines = utils::ReplaceAll(output, " | ", "\n");
    std::string options;
    for (std::string_view line : utils::Split(lines, "\n")) {
        if (line.find(':') < line.find('=')) line = utils::Cut(line, ":").After;
        options += fmt::format("{}\n", line);
    }
    return utils::Properties(options);
}

void addTimes(DHCPLease& lease, const utils::Properties& options, platform::Timestamp now) {
    const auto seconds = [&](const std::string& key) {
        return platform::FromSeconds(utils::ParseDouble(options[key]).value_or(0));
    };
    const auto expiry = utils::ParseInt<std::int64_t>(options["expiry"]);
    // The other two times are counted from the expiry, so without it all three stay empty.
    if (!expiry) return;
    lease.ExpiresIn = platform::FromSeconds(platform::ToSeconds(platform::FromUnix(*expiry) - now));

    const platform::Duration length = seconds("dhcp_lease_time");
    // Renewal and rebinding are given from the start of the lease, which lies one lease length
    // before its expiry. With 1000 s left of 3600 s, a renewal time of 1800 s gives 1000 - 3600 +
    // 1800 = -800 s, already passed, and a rebinding time of 3150 s gives 550 s. A missing time
    // reads as 0 and leaves its field empty.
    const auto until = [&](platform::Duration sinceStart) {
        return length > 0s && sinceStart > 0s ? std::optional(*lease.ExpiresIn - length + sinceStart) : std::nullopt;
    };
    lease.RenewIn = until(seconds("dhcp_renewal_time"));
    lease.RebindIn = until(seconds("dhcp_rebinding_time"));
}

class NetworkManager final : public Backend {
public:
    // Only references are kept, so the clock and the command runner must outlive the backend.
    explicit NetworkManager(const platform::Machine& machine) : clock(machine.Clock), commands(machine.Commands) {}

    Result<NetworkConfig> GetConfig(const std::stop_token& stop) const override {
        if (!commands.Has("nmcli")) {
            return NetworkConfig{
                .Method = "auto",
                .ReadOnly = true,
                .ReadOnlyReason = "Network configuration is unavailable in this environment: nmcli is not installed"};
        }
        const std::string name = TRY(eth0ConnectionName(stop));
        const auto shown = commands.Output(
            {"nmcli", "-t", "-f", "ipv4.method,ipv4.addresses,ipv4.gateway,ipv4.dns", "connection", "show", name},
            stop);
        if (!shown) return Wrap(shown.error(), "nmcli connection show failed");

        const utils::Properties profile(*shown, ":");
        NetworkConfig config{.Method = "auto", .Gateway = profile["ipv4.gateway"], .DNS = profile["ipv4.dns"]};
        // NetworkManager knows further methods, such as "shared" and "link-local"; they are
        // reported as "auto".
        if (profile["ipv4.method"] == "manual") config.Method = "manual";
        takeAddress(config, profile["ipv4.addresses"]);
        return config;
    }

    Result<> SetConfig(const NetworkConfig& config, const std::stop_token& stop) const override {
        if (!commands.Has("nmcli"))
            return Fail("network configuration is read-only in this environment: nmcli is not installed");
        const std::string name = TRY(eth0ConnectionName(stop));
        // For DHCP the address, gateway and name servers go to nmcli as empty texts, which clears
        // what a fixed configuration has left in the profile.
        const NetworkConfig wanted = config.IsManual() ? config : NetworkConfig{.Method = "auto"};
        // Checked before the profile is touched, so a refused configuration changes nothing.
        const std::string address = wanted.IsManual() ? TRY(checkedAddress(wanted)) : "";
        TRY(runStep(commands, "nmcli modify",
                    {"nmcli", "connection", "modify", name, "ipv4.method", wanted.Method, "ipv4.addresses", address,
                     "ipv4.gateway", wanted.Gateway, "ipv4.dns", wanted.DNS},
                    stop));
        // The modification reaches only the stored profile; the port takes the new settings on
        // when the connection is brought up again.
        return runStep(commands, "nmcli connection up", {"nmcli", "connection", "up", name}, stop);
    }

    Result<std::string> DescribeDNS(const std::string& iface, const std::stop_token& stop) const override {
        return commands.Output({"nmcli", "-g", "IP4.DNS", "device", "show", iface}, stop);
    }

    Result<DHCPLease> ReadDHCPLease(const std::string& iface, const std::stop_token& stop) const override {
        const std::string output = TRY(commands.Output({"nmcli", "-g", "DHCP4.OPTION", "device", "show", iface}, stop));
        const utils::Properties options = parseOptions(output);
        DHCPLease lease{.ServerAddress = options["dhcp_server_identifier"],
                        .Address = options["ip_address"],
                        .Netmask = options["subnet_mask"],
                        .Router = std::string(utils::Cut(options["routers"], " ").Before),
                        .DNS = options["domain_name_servers"],
                        .DomainName = options["domain_name"],
                        .MTU = options["interface_mtu"]};
        // The server's address is the sign of a lease: without it the call fails, even if other
        // options were printed.
        if (lease.ServerAddress.empty()) return Fail("no active DHCP lease");
        // The expiry is a Unix time, so it has to be compared with the wall clock.
        addTimes(lease, options, clock.Wall());
        return lease;
    }

private:
    Result<std::string> eth0ConnectionName(const std::stop_token& stop) const {
        const auto shown =
            commands.Output({"nmcli", "-t", "-f", "GENERAL.CONNECTION", "device", "show", WiredInterface}, stop);
        if (!shown) return Wrap(shown.error(), "nmcli device show {} failed", WiredInterface);
        const std::string name = utils::Properties(*shown, ":")["GENERAL.CONNECTION"];
        // An empty name and "--" both mean that no profile is active on the port, so there is none
        // to read or change.
        if (name.empty() || name == "--") return Fail("no active connection found for {}", WiredInterface);
        return name;
    }

    const platform::Clock& clock;
    platform::Commands& commands;
};

}  // namespace

std::unique_ptr<Backend> NetworkManagerBackend(const platform::Machine& machine) {
    return std::make_unique<NetworkManager>(machine);
}

}  // namespace morva::network
