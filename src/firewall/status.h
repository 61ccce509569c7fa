#pragma once

#include <set>
#include <string>
#include <vector>

#include "firewall/rules.h"
#include "platform/machine.h"

namespace morva::firewall {

struct PortState : Entry {
    /// Its rules are in the kernel, for at least one family.
    bool Open = false;
    /// In every family the kernel has it as the settings say.
    bool Applied = false;
    /// Something is bound to its port, other than on the loopback interface.
    bool Listening = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&PortState::ID, "id"),           Field(&PortState::Proto, "proto"),
                          Field(&PortState::Port, "port"),       Field(&PortState::Open, "open"),
                          Field(&PortState::Applied, "applied"), Field(&PortState::Listening, "listening")};
    }
};

/// The kernel's rules, compared with the settings.
struct Status {
    FirewallConfig Config;
    std::vector<PortState> Ports;
    /// All that arrives goes through our chain first, and that ends by dropping.
    bool Active = false;
    /// The kiosk browser reaches only the panel itself.
    bool Jailed = false;
    /// All of it is as the settings say, and there is nothing else.
    bool Matches = false;
    bool Simulated = false;
    std::string Error;

    static constexpr auto Fields() {
        return std::tuple{Field(&Status::Config, "config"),          Field(&Status::Ports, "ports"),
                          Field(&Status::Active, "active"),          Field(&Status::Jailed, "jailed"),
                          Field(&Status::Matches, "matches"),        Field(&Status::Simulated, "simulated"),
                          Field(&Status::Error, "error").OmitEmpty()};
    }
};

/// What one family's listing shows.
struct ChainState {
    bool Active = false;
    bool Clean = false;
    bool Jailed = false;
    /// The ids of the entries whose rules are all there.
    std::set<std::string_view> Open;
};

/// From the output of `iptables -S`.
ChainState ParseRules(std::string_view listing, Family family);

/// The ports that are served to other machines, as Entry::PortLabel writes them.
std::set<std::string> Listening(const platform::Machine& machine);

Status Combine(const FirewallConfig& settings, const std::vector<ChainState>& families,
               const std::set<std::string>& listening);

}  // namespace morva::firewall
