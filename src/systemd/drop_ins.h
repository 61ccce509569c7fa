#pragma once

// What the service adds to its own unit and to the journal's settings, so that a panel that has only ever been updated
// gets it too. It blocks.

#include "platform/machine.h"

namespace morva::systemd {

/// Has systemd restart the service for ever, but slowly once that has happened ten times in a row.
Result<> InstallKeepRestarting(const platform::Machine& machine);

/// Keeps the journal, which holds the program's log, to a small share of the card and of memory, so that no flood of
/// lines can fill the card that the settings, programs and records are on. journald is restarted once for it.
Result<> BoundTheJournal(const platform::Machine& machine);

/// The same, and has the previous program put back when an updated one has failed to come up three times.
Result<> InstallUpdateGuard(const platform::Machine& machine);

}  // namespace morva::systemd
