#pragma once

// What the service adds to its own unit, so that a panel that has only ever been updated gets it too. It blocks.

#include "platform/machine.h"

namespace morva::systemd {

/// Has systemd restart the service for ever, but slowly once that has happened ten times in a row.
Result<> InstallKeepRestarting(const platform::Machine& machine);

/// The same, and has the previous program put back when an updated one has failed to come up three times.
Result<> InstallUpdateGuard(const platform::Machine& machine);

}  // namespace morva::systemd
