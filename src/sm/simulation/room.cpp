#include "sm/simulation/room.h"

#include <algorithm>
#include <cmath>

namespace morva::sm::simulation {
namespace {

/// J/K
constexpr double airHeatCapacity = 24120;

}  // namespace

double Room::RelativeHumidity() const {
    return std::clamp(AbsoluteHumidity / SaturationDensity(Temp) * 100, 0.0, 100.0);
}

void Room::SetRelativeHumidity(double percent) {
    AbsoluteHumidity = percent / 100 * SaturationDensity(Temp);
}

void Room::AddHeat(double joules) {
    PendingChange += joules / airHeatCapacity;
}

void Room::CapHumidity(double lowest) {
    AbsoluteHumidity = std::max(std::min(AbsoluteHumidity, SaturationDensity(Temp)), lowest);
}

void Room::Mix(double dt) {
    const double sluggishness = Temp < -10 ? std::pow(2.4, (-10 - Temp) / 5) : 1;
    const double change = PendingChange * dt / (8 * sluggishness + dt);
    Temp = std::clamp(Temp + change, -40.0, 45.0);
    PendingChange -= change;
    CapHumidity();
}

}  // namespace morva::sm::simulation
