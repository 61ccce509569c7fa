#pragma once

// Sets the panel's clocks and looks after their synchronisation. All of this blocks.

#include "platform/machine.h"

namespace morva::hmi {

/// Sets the system and the hardware clock: through systemd, or failing that by hand.
Result<> SetSystemTime(const platform::Machine& machine, platform::Timestamp time, const std::stop_token& stop);

// These log what they do, and what goes wrong.

void EnsureNTPEnabled(const platform::Machine& machine, const std::stop_token& stop);
void EnsureNTPPollInterval(const platform::Machine& machine, const std::stop_token& stop);

}  // namespace morva::hmi
