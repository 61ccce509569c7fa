#pragma once

// The ports that the service listens on, which its firewall and its clients must agree with.

#include <cstdint>

namespace morva::platform::ports {

inline constexpr std::uint16_t Modbus = 502;
inline constexpr std::uint16_t Web = 8888;
inline constexpr std::uint16_t Discovery = 8889;

}  // namespace morva::platform::ports
