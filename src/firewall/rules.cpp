/*
 * Turns the firewall settings into the text that iptables-restore reads, and into short summaries
 * of what is on. `RestoreInput` puts the rules together: the jail rules go to the output chain,
 * and the input chain gets the base rules, the enabled entries and a final drop. The first match
 * decides, so the order of the rules is part of their meaning.
 */
#include "firewall/rules.h"

#include <algorithm>

#include "utils/text.h"

namespace morva::firewall {
namespace {

constexpr int kioskGroup = 1002;

std::string_view onOff(bool on) {
    return on ? "on" : "off";
}

}  // namespace

// An empty list means every interface, as it does in `Rules`, which then leaves out `-i`; the two
// must agree.
bool Entry::AcceptedOn(std::string_view iface) const {
    return Ifaces.empty() || std::ranges::count(Ifaces, iface) > 0;
}

std::string Entry::PortLabel() const {
    return IsIcmp() ? "ICMP" : fmt::format("{}/{}", Port, Proto);
}

std::string Entry::Label() const {
    return fmt::format("{} ({})", Name, PortLabel());
}

std::vector<std::string> Entry::Rules(Family family) const {
    const char* echoRequest = family == Family::IPv4 ? "-p icmp --icmp-type 8" : "-p ipv6-icmp --icmpv6-type 128";
    const std::string rule = (IsIcmp() ? echoRequest : fmt::format("-p {} --dport {}", Proto, Port)) + " -j ACCEPT";
    if (Ifaces.empty()) return {rule};
    std::vector<std::string> rules;
    // A rule takes a single `-i`, so each interface needs its own: tcp port 8080 on eth0 and wlan0
    // would give "-i eth0 -p tcp --dport 8080 -j ACCEPT" and the same for wlan0.
    for (const std::string_view iface : Ifaces) rules.push_back(fmt::format("-i {} {}", iface, rule));
    return rules;
}

// Both lists drop the rest of what arrives on uap0, and `RestoreInput` appends the entries after
// them, so no entry can open a port to the hotspot.
std::vector<std::string> BaseRules(Family family) {
    if (family == Family::IPv6) {
        return {
            "-i lo -j ACCEPT",
            "-m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT",
            "-i uap0 -j DROP",
            "-p udp --sport 547 --dport 546 -j ACCEPT",  // answers to our DHCP client
            "-p ipv6-icmp --icmpv6-type 134 -j ACCEPT",  // router advertisements
            "-p ipv6-icmp --icmpv6-type 135 -j ACCEPT",  // neighbour discovery
            "-p ipv6-icmp --icmpv6-type 136 -j ACCEPT",
        };
    }
    return {
        "-i lo -j ACCEPT", "-m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT",
        // The hotspot's DHCP server, the portal and the interface.
        "-i uap0 -p udp --dport 67 -j ACCEPT", "-i uap0 -p udp --dport 53 -j ACCEPT",
        "-i uap0 -p tcp --dport 80 -j ACCEPT", fmt::format("-i uap0 -p tcp --dport {} -j ACCEPT", platform::ports::Web),
        // A phone that is refused TLS falls back on plain HTTP and DNS at once; one that is ignored waits.
        "-i uap0 -p tcp --dport 443 -j REJECT --reject-with tcp-reset",
        "-i uap0 -p tcp --dport 853 -j REJECT --reject-with tcp-reset", "-i uap0 -j DROP",
        "-p udp --sport 67 --dport 68 -j ACCEPT",  // answers to our DHCP client
    };
}

std::vector<std::string> JailRules(Family family) {
    const std::string kiosk = fmt::format("-m owner --gid-owner {}", kioskGroup);
    // The loopback rule must come before the drop. Traffic of other groups matches neither rule
    // and leaves under the ACCEPT policy of OUTPUT.
    return {fmt::format("-d {} {} -j ACCEPT", family == Family::IPv4 ? "127.0.0.0/8" : "::1/128", kiosk),
            fmt::format("{} {}", kiosk, DropRule)};
}

std::string RestoreInput(const FirewallConfig& settings, Family family) {
    // Since the tool runs with `--noflush`, declaring our two chains creates or empties them, but
    // the built-in chains need `-F`, or each load would add another jump. The table changes as a
    // whole at COMMIT, so there is no moment with half of the rules.
    std::string text = fmt::format(
        "*filter\n:INPUT DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n:{0} - [0:0]\n:{1} - [0:0]\n"
        "-F INPUT\n-F OUTPUT\n-A INPUT -j {0}\n-A OUTPUT -j {1}\n",
        InputChain, OutputChain);
    const auto append = [&](std::string_view chain, const std::vector<std::string>& rules) {
        for (const std::string& rule : rules) text += fmt::format("-A {} {}\n", chain, rule);
    };
    append(OutputChain, JailRules(family));
    append(InputChain, BaseRules(family));
    for (const Entry& entry : Entries) {
        if (entry.Enabled(settings)) append(InputChain, entry.Rules(family));
    }
    append(InputChain, {std::string(DropRule)});
    return text + "COMMIT\n";
}

std::string Summary(const FirewallConfig& settings) {
    std::vector<std::string> items;
    for (const Entry& entry : Entries) items.push_back(fmt::format("{}={}", entry.ID, onOff(entry.Enabled(settings))));
    return utils::Join(items, " ");
}

std::string Changes(const FirewallConfig& before, const FirewallConfig& after) {
    std::vector<std::string> items;
    for (const Entry& entry : Entries) {
        const bool was = entry.Enabled(before);
        // Only an entry that differs is listed, so its new value is the opposite of the old one,
        // as in "id=on→off".
        if (was != entry.Enabled(after)) items.push_back(fmt::format("{}={}→{}", entry.ID, onOff(was), onOff(!was)));
    }
    return items.empty() ? "no changes" : utils::Join(items, " ");
}

}  // namespace morva::firewall
