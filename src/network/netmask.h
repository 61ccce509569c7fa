#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morva::network {

/// "255.255.255.0" for 24; empty outside 0 to 32.
std::string CIDRToNetmask(int prefixLength);

/// The reverse, for exactly those 33 texts.
std::optional<int> NetmaskToPrefix(std::string_view mask);

}  // namespace morva::network
