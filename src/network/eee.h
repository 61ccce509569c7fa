#pragma once

// Energy-Efficient Ethernet: with some switches the panel's port drops its link when it dozes.

#include <string>

#include "platform/machine.h"

namespace morva::network {

struct EEEState {
    bool Supported = false;
    bool Enabled = false;
    /// The other end has agreed to it.
    bool Active = false;
};

Result<EEEState> ReadEEE(const platform::Machine& machine, const std::string& iface, const std::stop_token& stop);

/// On every wired interface that has it on. Failures are logged.
void DisableEEE(const platform::Machine& machine, const std::stop_token& stop);

}  // namespace morva::network
