#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/field.h"
#include "platform/interfaces.h"
#include "platform/machine.h"

namespace morva::network {

inline constexpr const char* WiredInterface = "eth0";

/// How the wired port gets its address.
struct NetworkConfig {
    /// "auto" (DHCP) or "manual". It has no default, so that a request which names none is refused.
    std::string Method;
    std::string IP;
    std::string Mask;
    std::string Gateway;
    std::string DNS;
    bool ReadOnly = false;
    std::string ReadOnlyReason;

    bool IsManual() const { return Method == "manual"; }

    static constexpr auto Fields() {
        using Self = NetworkConfig;
        return std::tuple{Field(&Self::Method, "method"),
                          Field(&Self::IP, "ip"),
                          Field(&Self::Mask, "mask"),
                          Field(&Self::Gateway, "gateway"),
                          Field(&Self::DNS, "dns"),
                          Field(&Self::ReadOnly, "readOnly").OmitEmpty(),
                          Field(&Self::ReadOnlyReason, "readOnlyReason").OmitEmpty()};
    }
};

struct DHCPLease {
    std::string ServerAddress;
    std::string Address;
    std::string Netmask;
    std::string Router;
    std::string DNS;
    std::string DomainName;
    std::string MTU;
    /// Negative once passed; empty when the backend does not tell.
    std::optional<platform::Duration> ExpiresIn;
    std::optional<platform::Duration> RenewIn;
    std::optional<platform::Duration> RebindIn;
};

/// The daemon that runs the host's network: systemd-networkd or NetworkManager. Every call blocks.
class Backend {
public:
    virtual ~Backend() = default;

    virtual Result<NetworkConfig> GetConfig(const std::stop_token& stop) const = 0;
    virtual Result<> SetConfig(const NetworkConfig& config, const std::stop_token& stop) const = 0;

    /// What the daemon's tool prints about an interface's name servers.
    virtual Result<std::string> DescribeDNS(const std::string& iface, const std::stop_token& stop) const = 0;
    virtual Result<DHCPLease> ReadDHCPLease(const std::string& iface, const std::stop_token& stop) const = 0;

protected:
    /// Fills in `IP` and `Mask` from "192.168.1.50/24".
    static void takeAddress(NetworkConfig& config, std::string_view text);
    /// The reverse. Refuses a fixed configuration that would take the port off the network or break out of its line.
    static Result<std::string> checkedAddress(const NetworkConfig& config);
    /// The servers of the name-server text, which a person may part with blanks or commas.
    static std::vector<std::string> nameServers(const NetworkConfig& config);
    /// A failure reads "<step> failed: <cause>: <output>".
    static Result<> runStep(platform::Commands& commands, std::string_view step, std::vector<std::string> args,
                            const std::stop_token& stop);
};

std::unique_ptr<Backend> NetworkdBackend(const platform::Machine& machine);
std::unique_ptr<Backend> NetworkManagerBackend(const platform::Machine& machine);

/// Finds out at the first use which of the two it is. Safe to use from any thread but the dispatcher.
class BackendChoice {
public:
    explicit BackendChoice(platform::Machine machine) : machine(std::move(machine)) {}

    const Backend& Get(const std::stop_token& stop);

private:
    const platform::Machine machine;
    const std::unique_ptr<Backend> networkd = NetworkdBackend(machine);
    const std::unique_ptr<Backend> networkManager = NetworkManagerBackend(machine);
    std::mutex mutex;
    const Backend* chosen = nullptr;
};

}  // namespace morva::network
