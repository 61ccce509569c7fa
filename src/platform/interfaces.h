#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ip.h"
#include "utils/result.h"

namespace morva::platform {

/// A network interface of the host, as it was when it was looked up.
struct NetInterface {
    std::string Name;
    int Index = 0;
    int Mtu = 0;
    bool Up = false;
    bool Loopback = false;
    /// Empty when it has none.
    utils::Bytes HardwareAddress;
    /// In the kernel's order.
    std::vector<Subnet> Addresses;

    std::optional<Subnet> FirstIPv4() const;
};

Result<std::vector<NetInterface>> ListInterfaces();
Result<NetInterface> FindInterface(std::string_view name);

/// "dc:a6:32:11:22:33"
std::string FormatMac(utils::ByteView address);

}  // namespace morva::platform
