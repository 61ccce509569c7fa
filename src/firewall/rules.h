#pragma once

// The rule set. A rule is the text that iptables takes, without its chain; the same text is expected back from it.

#include <array>
#include <span>
#include <string>
#include <vector>

#include "dtos/settings.h"
#include "platform/ports.h"

namespace morva::firewall {

using dtos::FirewallConfig;

enum class Family { IPv4, IPv6 };

inline constexpr std::string_view InputChain = "MORVA-INPUT";
inline constexpr std::string_view OutputChain = "MORVA-OUTPUT";
inline constexpr std::string_view DropRule = "-j DROP";

/// A service that the operator can open or close.
struct Entry {
    std::string_view ID;
    std::string_view Name;
    /// "tcp", "udp" or "icmp"
    std::string_view Proto;
    int Port = 0;
    /// Where it is accepted; everywhere when this is empty.
    std::span<const std::string_view> Ifaces;
    bool FirewallConfig::* Setting = nullptr;

    bool Enabled(const FirewallConfig& settings) const { return settings.*Setting; }
    bool IsIcmp() const { return Proto == "icmp"; }
    bool AcceptedOn(std::string_view iface) const;
    /// "22/tcp"
    std::string PortLabel() const;
    /// "SSH (22/tcp)"
    std::string Label() const;
    std::vector<std::string> Rules(Family family) const;
};

/// Never the mobile network, where the panel may have a public address.
inline constexpr std::array<std::string_view, 2> LocalInterfaces{"eth0", "wlan0"};

inline constexpr std::array Entries{
    Entry{"ssh", "SSH", "tcp", 22, LocalInterfaces, &FirewallConfig::SSH},
    Entry{"modbus", "Modbus TCP", "tcp", platform::ports::Modbus, {}, &FirewallConfig::Modbus},
    Entry{"web", "HTTP", "tcp", platform::ports::Web, {}, &FirewallConfig::Web},
    Entry{"discovery", "Discovery", "udp", platform::ports::Discovery, {}, &FirewallConfig::Discovery},
    Entry{"ping", "Ping", "icmp", 0, {}, &FirewallConfig::Ping},
};

/// What is accepted whatever the settings say. They end the hotspot's traffic, so no entry opens anything there.
std::vector<std::string> BaseRules(Family family);

/// They keep the kiosk browser on the panel itself.
std::vector<std::string> JailRules(Family family);

/// The input for iptables-restore, which replaces INPUT, OUTPUT and our own chains and leaves all others alone.
std::string RestoreInput(const FirewallConfig& settings, Family family);

/// "ssh=off modbus=on web=off discovery=off ping=off"
std::string Summary(const FirewallConfig& settings);

/// "ssh=on→off", or "no changes"
std::string Changes(const FirewallConfig& before, const FirewallConfig& after);

}  // namespace morva::firewall
