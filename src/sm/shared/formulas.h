#pragma once

#include <algorithm>
#include <cmath>

namespace morva::sm {

/// Halves go away from zero.
inline double RoundToTenth(double value) {
    const double rounded = std::round(value * 10) / 10;
    return std::isfinite(rounded) ? rounded : value;
}

/// The humidity set points that the cabinet can hold.
constexpr double LimitHumidity(double percent) {
    return std::clamp(percent, 20.0, 99.0);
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
