/*
 * Reads the kernel's rules and its socket tables and holds both against the settings. ParseRules
 * turns one family's listing into a ChainState, Listening gathers the served ports from /proc/net,
 * and Combine joins the two with the settings into a Status. Rules are compared as text, so a rule
 * counts as present when its listed form equals what BaseRules, JailRules or Entry::Rules write.
 */
#include "firewall/status.h"

#include <algorithm>
#include <map>

#include "platform/ip.h"
#include "utils/text.h"

namespace morva::firewall {
namespace {

using Rules = std::vector<std::string>;

/// The listing names the match module of each rule's protocol, which we never wrote.
std::string withoutProtocolMatch(std::string rule) {
    // The spaces on both sides keep whole words apart: "-p tcp -m tcp --dport 22" becomes "-p tcp
    // --dport 22".
    for (const char* match : {" -m tcp ", " -m udp ", " -m icmp6 ", " -m icmp "})
        rule = utils::ReplaceAll(rule, match, " ");
    return rule;
}

// The keys are views into the listing, so the map must not outlive its text. Lines other than
// "-A", such as policies, are passed over.
std::map<std::string_view, Rules> chainsOf(std::string_view listing) {
    std::map<std::string_view, Rules> chains;
    for (const std::string_view line : utils::Split(listing, "\n")) {
        const utils::Halves command = utils::Cut(utils::Trim(line), " ");
        const utils::Halves rule = utils::Cut(command.After, " ");
        if (command.Before == "-A") chains[rule.Before].push_back(withoutProtocolMatch(std::string(rule.After)));
    }
    return chains;
}

// Only the first rule counts, since one before the jump could decide about a packet first. A jump
// with a condition differs in text and fails too.
bool startsWithJump(const Rules& chain, std::string_view target) {
    return !chain.empty() && chain.front() == fmt::format("-j {}", target);
}

/// /proc/net writes an address as 32-bit words in the processor's byte order.
bool loopbackHex(std::string_view hex) {
    // On a little-endian processor "0100007F" parses to 0x0100007F, whose bytes are 7F 00 00 01:
    // 127.0.0.1. An IPv6 address takes four such rounds.
    utils::Bytes bytes;
    for (; hex.size() >= 8; hex.remove_prefix(8))
        utils::AppendLittleEndian(bytes, utils::ParseInt<std::uint32_t>(hex.substr(0, 8), 16).value_or(0));
    const auto address = platform::IpAddress::FromBytes(bytes);
    return address && address->IsLoopback();
}

}  // namespace

ChainState ParseRules(std::string_view listing, Family family) {
    auto chains = chainsOf(listing);
    // A chain that is not listed appears here as an empty one. The reference stays good while the
    // lookups below add chains, as std::map does not move its elements.
    Rules& own = chains[InputChain];
    const bool drops = !own.empty() && own.back() == DropRule;
    if (drops) own.pop_back();

    // The jail is compared as a whole, order included, while the input rules below are compared as
    // a set.
    ChainState state{
        .Active = drops && startsWithJump(chains["INPUT"], InputChain),
        .Jailed = startsWithJump(chains["OUTPUT"], OutputChain) && chains[OutputChain] == JailRules(family)};

    // Each group that is there in full is struck off; whatever is left is foreign or half of an entry.
    std::set<std::string> left(own.begin(), own.end());
    // Nothing is erased until the whole group is found, so half a group stays in `left` and the
    // chain is not Clean.
    const auto strikeOff = [&](const Rules& group) {
        if (!std::ranges::all_of(group, [&](const std::string& rule) { return left.contains(rule); })) return false;
        for (const std::string& rule : group) left.erase(rule);
        return true;
    };
    const bool hasBase = strikeOff(BaseRules(family));
    for (const Entry& entry : Entries) {
        if (strikeOff(entry.Rules(family))) state.Open.insert(entry.ID);
    }
    state.Clean = hasBase && left.empty();
    return state;
}

std::set<std::string> Listening(const platform::Machine& machine) {
    enum Column { Slot, Local, Remote, State };
    std::set<std::string> ports;
    for (const std::string_view table : {"tcp", "tcp6", "udp", "udp6"}) {
        const std::string_view protocol = table.substr(0, 3);
        const std::string text = utils::ReadTrimmed(machine.At("/proc/net") / table);
        for (const std::string_view line : utils::Split(text, "\n")) {
            const auto row = utils::Words(line);
            if (row.size() <= State) continue;
            // TCP counts when listening; UDP has no such state, so an unconnected socket with
            // remote port 0 stands in for it. The heading row matches neither.
            const bool serving =
                protocol == "tcp" ? row[State] == "0A" : row[State] == "07" && row[Remote].ends_with(":0000");
            const utils::Halves local = utils::Cut(row[Local], ":");
            // The port is hexadecimal: "0016" gives "22/tcp".
            const auto port = utils::ParseInt<std::uint16_t>(local.After, 16);
            if (serving && port && !loopbackHex(local.Before)) ports.insert(fmt::format("{}/{}", *port, protocol));
        }
    }
    return ports;
}

Status Combine(const FirewallConfig& settings, const std::vector<ChainState>& families,
               const std::set<std::string>& listening) {
    // Without the check for empty, all_of would hold for no families at all.
    const auto everywhere = [&](auto holds) { return !families.empty() && std::ranges::all_of(families, holds); };
    Status status{
        .Config = settings, .Active = everywhere(&ChainState::Active), .Jailed = everywhere(&ChainState::Jailed)};
    for (const Entry& entry : Entries) {
        const auto open = [&](const ChainState& family) { return family.Open.contains(entry.ID); };
        const auto asSet = [&](const ChainState& family) { return open(family) == entry.Enabled(settings); };
        // An entry counts as applied only while the chain is active, also when it is meant to be
        // closed. Ping has no port to look up.
        status.Ports.push_back({entry, std::ranges::any_of(families, open), status.Active && everywhere(asSet),
                                entry.IsIcmp() || listening.contains(entry.PortLabel())});
    }
    status.Matches =
        status.Jailed && everywhere(&ChainState::Clean) && std::ranges::all_of(status.Ports, &PortState::Applied);
    return status;
}

}  // namespace morva::firewall
