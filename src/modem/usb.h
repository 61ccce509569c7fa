#pragma once

// The last resorts for a modem that no AT command brings back. A stop request shortens their pauses, but whatever they
// have switched off they switch on again.

#include "platform/machine.h"

namespace morva::modem {

/// Whether a device is attached to a port that the controller has failed to enable.
bool AnyUSBPortStuck(const platform::Machine& machine);

/// Switches every USB port of the panel off for five seconds, after unmounting the disks on them.
Result<> UsbPowerCycle(const platform::Machine& machine, const std::stop_token& stop);

/// Makes one device leave and rejoin the bus, in every way that the kernel offers.
Result<> UsbResetDevice(const platform::Machine& machine, const Path& sysfsPath, const std::stop_token& stop);

}  // namespace morva::modem
