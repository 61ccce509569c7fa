#include "sm/aircycle/pid.h"

#include <algorithm>

#include "utils/numeric.h"

namespace morva::sm::aircycle {
namespace {

using utils::Clamp;

/// The parts are in hundredths of a percent.
constexpr std::int64_t scale = 100;
constexpr std::int64_t fullScale = 100 * scale;

/// Bounded, so that no product with a gain overflows.
std::int64_t tenths(double value) {
    return Clamp(utils::ToInt<std::int64_t>(10 * value), -1'000'000, 1'000'000);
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
    const std::int64_t humidity = tenths(input.Reading);
    if (input.Off) {
        PrevReading = humidity;
        I = 0;
        return 0;
    }
    constexpr std::int64_t aimAboveSetpoint = 10;
    const std::int64_t error = tenths(input.Setpoint) + aimAboveSetpoint - humidity;
    const std::int64_t k = gain;
    const std::int64_t p = Clamp(error, -50, 50) * (20 * k + 100);

    if (input.NewCycle) {
        const std::int64_t integral = k <= 1 ? 0 : Clamp(I + k * error, -1000, fullScale);
        D = Clamp((2 * k + 4) * (PrevReading - humidity), -fullScale, fullScale);
        if (mayIntegrate((integral + p + D) / scale, 100, error)) I = integral;
        PrevReading = humidity;
    }
    const std::int64_t output = (p + I + D) / scale;
    if (error < 0 && k < 4) I = 0;
    return output <= 0 ? 0 : static_cast<int>(Clamp(output, fastInitialization ? 5 : 25, 100));
}

int HeatPid::Calc(const PidInput& input, int gain, int maxHeat) {
    const std::int64_t temp = tenths(input.Reading);
    if (input.Off) {
        PrevReading = temp;
        return 0;
    }
    const std::int64_t error = tenths(input.Setpoint) - temp;
    const std::int64_t p = gain * Clamp(error, -33, 33) * scale;

    if (input.NewCycle) {
        const std::int64_t integral = Clamp(I + 6 * error, -fullScale, fullScale);
        D = Clamp(150 * (PrevReading - temp), -fullScale, fullScale);
        if (mayIntegrate((integral + p + D) / scale, maxHeat, error)) I = integral;
        PrevReading = temp;
    }
    return static_cast<int>(Clamp((p + I + D) / scale, 0, std::clamp(maxHeat, 0, 100)));
}

}  // namespace morva::sm::aircycle
