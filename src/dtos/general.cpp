#include "dtos/general.h"

#include <algorithm>

#include <fmt/core.h>

#include "utils/log.h"

namespace morva::dtos {

const TemperatureRanges& DefaultRanges() {
    static const TemperatureRanges ranges{
        {"k", {-10, 10}},     // cold room with natural defrost
        {"ck", {3, 20}},      // chocolate cooler
        {"qxuv", {-10, 10}},  // storage with UV light and steam
        {"tk", {3, 10}},      // dry cooler
        {"dc", {-20, 0}},     // dough freezer
        {"sf", {-33, -10}},   // shock freezer
        {"qxda", {0, 20}},    // storage with a dual-air fan
        {"r", {20, 45}},      // proofer
        {"rc", {-20, 45}},    // proofer with cooling
    };
    return ranges;
}

const TemperatureRanges& CabinetLimits() {
    static const TemperatureRanges limits{
        {"k", {-20, 15}},     // a cold room's circuit; above, it would only be a fan
        {"ck", {-10, 25}},    // chocolate melts above
        {"qxuv", {-20, 15}},  // as k
        {"tk", {-20, 15}},    // as k; its heat only lengthens the cooling
        {"dc", {-30, 15}},    // the freezing circuit, also run as a retarder
        {"sf", {-40, 0}},     // the blast circuit's coldest air
        {"qxda", {-10, 25}},  // the dual-air fan's coil must stay clear of ice
        {"r", {0, 50}},       // heat and steam only: no colder than the bakery
        {"rc", {-30, 50}},    // a freezing circuit beside the heat
    };
    return limits;
}

std::vector<GPTimerConfig> DefaultGPTimers() {
    std::vector<GPTimerConfig> timers(GPTimerCount);
    for (std::size_t i = 0; i < timers.size(); ++i) timers[i].Name = fmt::format("GP Timer {}", i + 1);
    return timers;
}

bool SystemConfig::Offers(std::string_view entry) const {
    return std::ranges::find(AccessiblePrograms, entry) != AccessiblePrograms.end();
}

namespace {

/// What a program type can hold; a type that the table does not know may have any set point that a cabinet can hold.
codec::Bounds limitsOf(const std::string& type) {
    const auto found = CabinetLimits().find(type);
    return found == CabinetLimits().end() ? ranges::Setpoint : codec::Bounds{found->second[0], found->second[1]};
}

}  // namespace

Result<> CheckRanges(const TemperatureRanges& ranges) {
    for (const auto& [type, range] : ranges) {
        const codec::Bounds limits = limitsOf(type);
        if (range[0] > range[1]) return Fail("The range of {} runs from {} down to {}", type, range[0], range[1]);
        if (!limits.Holds(range[0]) || !limits.Holds(range[1])) {
            return Fail("The range of {}, {} to {} °C, is wider than that type can hold: {} to {}", type, range[0],
                        range[1], limits.Low, limits.High);
        }
    }
    return {};
}

void GeneralConfig::Update() {
    System.DefaultRanges = DefaultRanges();
    System.Ranges.insert(DefaultRanges().begin(), DefaultRanges().end());
    for (auto& [type, range] : System.Ranges) {
        const codec::Bounds limits = limitsOf(type);
        std::array<double, 2> held{limits.Nearest(range[0]), limits.Nearest(range[1])};
        if (held[0] > held[1]) held = DefaultRanges().contains(type) ? DefaultRanges().at(type) : range;
        if (held[0] > held[1]) held = {limits.Low, limits.High};
        if (held == range) continue;
        Logf("[config] The range of {}, {} to {} °C, is more than that type can hold; it is taken as {} to {}", type,
             range[0], range[1], held[0], held[1]);
        range = held;
    }
}

}  // namespace morva::dtos
