#pragma once

// The ranges that many fields of the records share. A field's own range is declared with it; these are the ones that
// stand for a kind of quantity.

#include "codec/field.h"

namespace morva::dtos::ranges {

inline constexpr codec::Bounds Percent{0, 100};
/// Relative humidity that a set point or a humidity range may name; no cabinet holds saturated air.
inline constexpr codec::Bounds Humidity{0, 99};
/// Air, coil and product temperatures, in °C: from below a shock freezer's coldest to above a proofer's warmest.
inline constexpr codec::Bounds Temperature{-50, 60};
/// A set point in °C, as far as any cabinet type can hold one (see CabinetLimits).
inline constexpr codec::Bounds Setpoint{-40, 50};
/// A difference of temperature or of humidity around a set point.
inline constexpr codec::Bounds Difference{-30, 30};
inline constexpr codec::Bounds Seconds{0, 24 * 3600};
inline constexpr codec::Bounds Minutes{0, 24 * 60};
inline constexpr codec::Bounds Hours{0, 30 * 24};
/// A time of day in seconds after midnight.
inline constexpr codec::Bounds TimeOfDay{0, 24 * 3600};
/// How long a phase of an automatic program may last, in seconds.
inline constexpr codec::Bounds Phase{0, 7 * 24 * 3600};
/// A count of seconds or of cycles over a device's life, as far as a double holds it exactly.
inline constexpr codec::Bounds Count{0, 1e15};
/// A Unix time in seconds, or in milliseconds, up to the year 5000.
inline constexpr codec::Bounds UnixTime{0, 1e14};
/// A controller's gain; 0 is taken as the gentle default.
inline constexpr codec::Bounds Gain{0, 10};

}  // namespace morva::dtos::ranges
