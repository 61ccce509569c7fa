#pragma once

// The kernel's side of the firewall, through the iptables tools. Both calls block.

#include "firewall/status.h"

namespace morva::firewall {

/// Loads the rules of each family that the kernel has, and keeps them where the next boot finds them.
Result<> LoadRules(const platform::Machine& machine, const FirewallConfig& settings, const std::stop_token& stop);

Status InspectRules(const platform::Machine& machine, const FirewallConfig& settings, const std::stop_token& stop);

}  // namespace morva::firewall
