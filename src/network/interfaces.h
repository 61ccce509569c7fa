#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/backend.h"
#include "network/reachability.h"

namespace morva::network {

struct NetInfo {
    std::string IP;
    std::string Prefix;
    std::string Mask;
    std::string Gateway;
    std::string DNS;
    std::string MAC;
    bool Internet = false;
    /// There is no verdict yet.
    bool InternetChecking = false;
    /// Made up for a developer's machine, which has no such port.
    bool Sample = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&NetInfo::IP, "ip"),
                          Field(&NetInfo::Prefix, "prefix"),
                          Field(&NetInfo::Mask, "mask"),
                          Field(&NetInfo::Gateway, "gateway"),
                          Field(&NetInfo::DNS, "dns"),
                          Field(&NetInfo::MAC, "mac"),
                          Field(&NetInfo::Internet, "internet"),
                          Field(&NetInfo::InternetChecking, "internetChecking"),
                          Field(&NetInfo::Sample, "sample").OmitEmpty()};
    }
};

/// Empty for an interface without a hardware address.
Result<std::string> GetNetworkMAC(const platform::Machine& machine, const std::string& iface);

/// Tells how the host's interfaces are addressed, and changes that for the wired port. Safe to use from any thread;
/// whatever takes a stop token blocks.
class Interfaces {
public:
    Interfaces(platform::Machine machine, dispatch::Pool& pool);

    /// A reading that is fresh enough to be used again.
    std::optional<NetInfo> RecentNetworkInfo(const std::string& iface);
    /// When it cannot be read, the last good reading or an empty one.
    NetInfo GetNetworkInfo(const std::string& iface, const std::stop_token& stop);

    /// The interface's own IPv4 name servers, or else the first one of resolv.conf.
    std::vector<std::string> NameServers(const std::string& iface, const std::stop_token& stop);
    Result<DHCPLease> ReadDHCPLease(const std::string& iface, const std::stop_token& stop);

    Result<NetworkConfig> GetNetworkConfig(const std::stop_token& stop);
    Result<> SetNetworkConfig(const NetworkConfig& config, const std::stop_token& stop);

private:
    struct Reading {
        std::string Iface;
        NetInfo Info;
        platform::Time At;
    };

    std::optional<NetInfo> fetchNetworkInfo(const std::string& iface, const std::stop_token& stop);
    NetInfo mergeConnectivity(NetInfo info);

    const platform::Machine machine;
    BackendChoice backend;
    Reachability internet;
    std::mutex changing;  // held for the whole of a change of the configuration
    std::mutex mutex;     // guards what follows
    std::optional<Reading> last;
    NetworkConfig simulated{.Method = "auto"};
};

}  // namespace morva::network
