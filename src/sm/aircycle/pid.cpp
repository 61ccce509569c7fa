#include "sm/aircycle/pid.h"

#include <algorithm>

#include "utils/numeric.h"

namespace morva::sm::aircycle {
namespace {

using utils::Clamp;

/// The parts are in hundredths of a percent of the cycle.
constexpr std::int64_t scale = 100;
/// The whole cycle, in percent.
constexpr std::int64_t wholeCycle = 100;
/// Each part alone may ask for no more than the whole cycle, or for as much less.
constexpr std::int64_t partLimit = wholeCycle * scale;
/// In tenths, as the readings are counted: far more than a room can hold, so that no product with a gain overflows.
constexpr std::int64_t readingLimit = 1'000'000;

namespace steam {

/// A percent, in tenths: the humidity falls between two shares of steam, and the aim above the set point keeps it from
/// falling below.
constexpr std::int64_t aimAboveSetpoint = 10;
/// 5 %, in tenths. Farther off, the default gain of 5 already asks for the whole cycle.
constexpr std::int64_t errorLimit = 50;
/// Of the proportional part: the gain counts from a base, so that the lowest still answers.
constexpr std::int64_t proportionalBase = 100;
constexpr std::int64_t proportionalPerGain = 20;
/// The derivative damps a fast rise of the humidity, the more the higher the gain.
constexpr std::int64_t derivativeBase = 4;
constexpr std::int64_t derivativePerGain = 2;
/// Up to this gain the controller has no integral.
constexpr int proportionalOnlyUpTo = 1;
/// The integral may hold the steam back by a tenth of the cycle at most: a room that is too humid dries by itself.
constexpr std::int64_t integralFloor = -10 * scale;
/// Below this gain, a room above the aim forgets the integral at once, so that the steam does not run on into it.
constexpr int keepsIntegralAboveAimFrom = 4;
/// A pot heats its water for a while before it steams, so a shorter share would only warm the water; one filled by the
/// fast method steams at once.
constexpr std::int64_t shortestShare = 25;
constexpr std::int64_t shortestShareFastInitialization = 5;

}  // namespace steam

namespace heat {

/// 3.3 °C, in tenths. Farther off, a gain of 3 or more already asks for the whole cycle.
constexpr std::int64_t errorLimit = 33;
/// Of the integral: 6 hundredths of a percent per tenth of a degree below the set point, once a cycle. It is slow, so
/// that it takes the last tenths without an overshoot.
constexpr std::int64_t integralGain = 6;
/// The derivative damps a fast rise of the temperature, before it carries past the set point.
constexpr std::int64_t derivativeGain = 150;

}  // namespace heat

std::int64_t tenths(double value) {
    return Clamp(utils::ToInt<std::int64_t>(10 * value), -readingLimit, readingLimit);
}

/// The integral stands still while it would only drive the output further into its limit.
bool mayIntegrate(std::int64_t output, std::int64_t limit, std::int64_t error) {
    return (output > 0 && output < limit) || (output >= limit && error < 0) || (output <= 0 && error > 0);
}

}  // namespace

void Pid::Reset(double reading) {
    *this = {.PrevReading = tenths(reading)};
}

int SteamPid::Calc(const PidInput& input, int gain, bool fastInitialization) {
    using namespace steam;

    const std::int64_t humidity = tenths(input.Reading);
    if (input.Off) {
        PrevReading = humidity;
        I = 0;
        return 0;
    }
    const std::int64_t error = tenths(input.Setpoint) + aimAboveSetpoint - humidity;
    const std::int64_t k = gain;
    const std::int64_t p = Clamp(error, -errorLimit, errorLimit) * (proportionalPerGain * k + proportionalBase);

    if (input.NewCycle) {
        const std::int64_t integral = k <= proportionalOnlyUpTo ? 0 : Clamp(I + k * error, integralFloor, partLimit);
        D = Clamp((derivativePerGain * k + derivativeBase) * (PrevReading - humidity), -partLimit, partLimit);
        if (mayIntegrate((integral + p + D) / scale, wholeCycle, error)) I = integral;
        PrevReading = humidity;
    }
    const std::int64_t output = (p + I + D) / scale;
    if (error < 0 && k < keepsIntegralAboveAimFrom) I = 0;
    if (output <= 0) return 0;
    return static_cast<int>(
        Clamp(output, fastInitialization ? shortestShareFastInitialization : shortestShare, wholeCycle));
}

int HeatPid::Calc(const PidInput& input, int gain, int maxHeat) {
    using namespace heat;

    const std::int64_t temp = tenths(input.Reading);
    if (input.Off) {
        PrevReading = temp;
        return 0;
    }
    const std::int64_t error = tenths(input.Setpoint) - temp;
    const std::int64_t p = gain * Clamp(error, -errorLimit, errorLimit) * scale;

    if (input.NewCycle) {
        const std::int64_t integral = Clamp(I + integralGain * error, -partLimit, partLimit);
        D = Clamp(derivativeGain * (PrevReading - temp), -partLimit, partLimit);
        if (mayIntegrate((integral + p + D) / scale, maxHeat, error)) I = integral;
        PrevReading = temp;
    }
    const std::int64_t most = std::clamp<std::int64_t>(maxHeat, 0, wholeCycle);
    return static_cast<int>(Clamp((p + I + D) / scale, 0, most));
}

}  // namespace morva::sm::aircycle
