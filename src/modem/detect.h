#pragma once

// Finding the modem. Nothing is remembered, because after a reset it may come back under other names.

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "serial/port.h"

namespace morva::modem {

/// Which modem the operator has asked for. By default: any of a known kind.
struct Selector {
    /// Hexadecimal, as in sysfs; "*" is any.
    std::string VendorID;
    std::string ProductID;
    Path Port;
};

/// "auto", "usb:<vendor>:<product>", or the AT port's path.
Result<Selector> ParseSpec(std::string_view text);

struct ModemDevice {
    Path Port;
    /// The USB device that the port belongs to; empty when there is none.
    Path SysfsPath;
};

/// The ports that may be the AT port, the likeliest first.
std::vector<ModemDevice> DetectModemDevices(const platform::Machine& machine, const Selector& selector);

/// The open port if it answers "AT", else null. Takes up to 2.3 s.
std::unique_ptr<serial::Port> ProbeATPort(const Path& path, const serial::Opener& open, const platform::Clock& clock,
                                          const std::stop_token& stop);

/// The USB device's network interface; empty when it has none.
std::string FindModemNetInterface(const platform::Machine& machine, const Path& sysfsPath);

}  // namespace morva::modem
