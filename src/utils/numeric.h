#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace morva::utils {

/// The one way from a floating-point number to an integer: cut toward zero, held to T's range, 0 for NaN.
template <std::integral T = int>
constexpr T ToInt(double value) {
    using Limits = std::numeric_limits<T>;
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(Limits::min())) return Limits::min();
    if (value >= static_cast<double>(Limits::max())) return Limits::max();
    return static_cast<T>(value);
}

/// Unlike std::clamp this is defined for low > high, which settings can bring about.
template <class T>
constexpr T Clamp(T value, std::type_identity_t<T> low, std::type_identity_t<T> high) {
    return value < low ? low : value > high ? high : value;
}

constexpr double BoolToFloat(bool flag) {
    return flag ? 1 : 0;
}

/// Rounded to two decimals.
inline double FtoC(double fahrenheit) {
    return std::round((fahrenheit - 32) / 1.8 * 100) / 100;
}

/// The straight line through two points, as a function. For unsigned inputs the distance from x1 wraps.
template <class X>
constexpr auto Linaer(X x1, double y1, X x2, double y2) {
    const double slope = (y2 - y1) / static_cast<double>(x2 - x1);
    return [=](X x) { return y1 + slope * static_cast<double>(static_cast<X>(x - x1)); };
}

/// The same, held to y1..y2.
constexpr auto LinaerClamped(double x1, double y1, double x2, double y2) {
    return [=, line = Linaer(x1, y1, x2, y2)](double x) { return Clamp(line(x), y1, y2); };
}

}  // namespace morva::utils
