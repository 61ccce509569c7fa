#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace morva::sm {

/// Halves go away from zero.
inline double RoundToTenth(double value) {
    const double rounded = std::round(value * 10) / 10;
    return std::isfinite(rounded) ? rounded : value;
}

/// The humidity set points that may run: those that the configuration allows, as far as the cabinet can hold them.
/// Below 20 % the coil would have to freeze the air dry, and saturated air drips on the dough.
constexpr std::array<double, 2> HoldableHumidity(const std::array<double, 2>& allowed) {
    return {std::max(allowed[0], 20.0), std::min(allowed[1], 99.0)};
}

/// The humidity set point that runs for `percent`, wherever it comes from. A range that the configuration has turned
/// upside down runs its lowest.
constexpr double LimitHumidity(double percent, const std::array<double, 2>& allowed = {0, 100}) {
    const auto [low, high] = HoldableHumidity(allowed);
    return std::max(low, std::min(percent, high));
}

/// The grams of water that a cubic metre of air holds at most, by the Magnus formula: over water, and below freezing
/// over ice.
inline double SaturationDensity(double celsius) {
    constexpr double waterGramsPerMole = 18.016;
    constexpr double gasConstant = 8.314;

    const double kelvin = celsius + 273.15;
    if (kelvin <= 0) return 0;
    const double exponent = celsius >= 0 ? 17.625 * celsius / (243.04 + celsius) : 21.875 * celsius / (265.5 + celsius);
    return waterGramsPerMole * (611.2 * std::exp(exponent)) / (gasConstant * kelvin);
}

/// A program's heat gain, of which the look-aheads are made; one that has none gets a gentle one.
constexpr int PidHeatOrDefault(int pidHeat) {
    return pidHeat > 0 ? pidHeat : 3;
}

/// How far the heat control looks ahead: from an hour at gain 1 down to five minutes at gain 10, in equal ratios.
inline double PidHeatLookaheadSeconds(int n) {
    return 3600 * std::pow(1.0 / 12, (n - 1.0) / 9);
}

}  // namespace morva::sm
