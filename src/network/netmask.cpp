#include "network/netmask.h"

#include "platform/ip.h"

namespace morva::network {

std::string CIDRToNetmask(int prefixLength) {
    if (prefixLength < 0 || prefixLength > 32) return {};
    return platform::IpAddress(255, 255, 255, 255).Masked(prefixLength).Text();
}

std::optional<int> NetmaskToPrefix(std::string_view mask) {
    for (int prefixLength = 0; prefixLength <= 32; ++prefixLength) {
        if (CIDRToNetmask(prefixLength) == mask) return prefixLength;
    }
    return std::nullopt;
}

}  // namespace morva::network
