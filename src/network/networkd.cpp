#include "codec/json.h"
#include "network/backend.h"
#include "utils/properties.h"

namespace morva::network {
namespace {

constexpr std::string_view unitPath = "/etc/systemd/network/eth0.network";

/// The part of `networkctl status --json` that tells when a lease ends, in microseconds since boot.
struct LinkStatus {
    struct Lease {
        std::uint64_t Timeout1USec = 0;
        std::uint64_t Timeout2USec = 0;

        static constexpr auto Fields() {
            return std::tuple{Field(&Lease::Timeout1USec, "Timeout1USec"), Field(&Lease::Timeout2USec, "Timeout2USec")};
        }
    };
    struct Client {
        Lease Current;

        static constexpr auto Fields() { return std::tuple{Field(&Client::Current, "Lease")}; }
    };
    struct Address {
        std::vector<std::uint8_t> Bytes;
        std::string ConfigSource;
        std::uint64_t ValidLifetimeUSec = 0;

        static constexpr auto Fields() {
            return std::tuple{Field(&Address::Bytes, "Address"), Field(&Address::ConfigSource, "ConfigSource"),
                              Field(&Address::ValidLifetimeUSec, "ValidLifetimeUSec")};
        }
    };

    Client DHCPv4Client;
    std::vector<Address> Addresses;

    static constexpr auto Fields() {
        return std::tuple{Field(&LinkStatus::DHCPv4Client, "DHCPv4Client"), Field(&LinkStatus::Addresses, "Addresses")};
    }
};

void addTimes(DHCPLease& lease, const LinkStatus& status, platform::Duration uptime) {
    const auto until = [&](std::uint64_t micros) {
        return micros > 0 ? std::optional(platform::FromSeconds(static_cast<double>(micros) / 1e6) - uptime)
                          : std::nullopt;
    };
    lease.RenewIn = until(status.DHCPv4Client.Current.Timeout1USec);
    lease.RebindIn = until(status.DHCPv4Client.Current.Timeout2USec);
    for (const LinkStatus::Address& entry : status.Addresses) {
        const auto address = platform::IpAddress::FromBytes(entry.Bytes);
        if (entry.ConfigSource == "DHCPv4" && address && address->Text() == lease.Address)
            lease.ExpiresIn = until(entry.ValidLifetimeUSec);
    }
}

class Networkd final : public Backend {
public:
    explicit Networkd(platform::Machine machine) : machine(std::move(machine)) {}

    Result<NetworkConfig> GetConfig(const std::stop_token&) const override {
        const auto text = utils::ReadFile(machine.At(unitPath));
        if (!text && text.error().IsNotFound()) return NetworkConfig{.Method = "auto"};
        const utils::Properties unit(TRY(text));

        NetworkConfig config{.Method = "auto", .Gateway = unit["Gateway"], .DNS = unit["DNS"]};
        if (unit.Has("DHCP") && unit["DHCP"] != "yes" && unit["DHCP"] != "ipv4") config.Method = "manual";
        takeAddress(config, unit["Address"]);
        return config;
    }

    Result<> SetConfig(const NetworkConfig& config, const std::stop_token& stop) const override {
        std::string unit = fmt::format("[Match]\nName={}\n\n[Network]\n", WiredInterface);
        if (config.IsManual()) {
            unit += fmt::format("DHCP=no\nAddress={}\n", TRY(checkedAddress(config)));
            // networkd parts the servers at blanks only, and ignores a line that has a comma.
            if (!config.DNS.empty()) unit += fmt::format("DNS={}\n", utils::Join(nameServers(config), " "));
            if (!config.Gateway.empty()) unit += fmt::format("\n[Route]\nGateway={}\nMetric=1\n", config.Gateway);
        } else {
            unit += "DHCP=yes\n\n[DHCPv4]\nRouteMetric=1\n";
        }
        if (const auto written = utils::WriteViaTemp(machine.At(unitPath), 0644, unit); !written)
            return Wrap(written.error(), "writing network config failed");
        return runStep(machine.Commands, "networkctl reload", {"networkctl", "reload"}, stop);
    }

    Result<std::string> DescribeDNS(const std::string& iface, const std::stop_token& stop) const override {
        return machine.Commands.Output({"resolvectl", "dns", iface}, stop);
    }

    Result<DHCPLease> ReadDHCPLease(const std::string& iface, const std::stop_token& stop) const override {
        const int index = TRY(platform::FindInterface(iface)).Index;
        const auto text = utils::ReadFile(machine.At(fmt::format("/run/systemd/netif/leases/{}", index)));
        if (!text) return Wrap(text.error(), "no active DHCP lease");
        const utils::Properties file(*text);
        DHCPLease lease{.ServerAddress = file["SERVER_ADDRESS"],
                        .Address = file["ADDRESS"],
                        .Netmask = file["NETMASK"],
                        .Router = std::string(utils::Cut(file["ROUTER"], " ").Before),
                        .DNS = file["DNS"],
                        .DomainName = file["DOMAINNAME"],
                        .MTU = file["MTU"]};
        if (lease.ServerAddress.empty()) return Fail("no active DHCP lease");

        const auto json = machine.Commands.Output({"networkctl", "status", iface, "--json=short"}, stop);
        const auto status = codec::FromJson<LinkStatus>(json.value_or(""));
        if (const auto uptime = platform::Uptime(); status && uptime) addTimes(lease, *status, *uptime);
        return lease;
    }

private:
    const platform::Machine machine;
};

}  // namespace

std::unique_ptr<Backend> NetworkdBackend(const platform::Machine& machine) {
    return std::make_unique<Networkd>(machine);
}

}  // namespace morva::network
