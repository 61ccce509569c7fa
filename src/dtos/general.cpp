#include "dtos/general.h"

#include <algorithm>

#include <fmt/core.h>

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

std::vector<GPTimerConfig> DefaultGPTimers() {
    std::vector<GPTimerConfig> timers(GPTimerCount);
    for (std::size_t i = 0; i < timers.size(); ++i) timers[i].Name = fmt::format("GP Timer {}", i + 1);
    return timers;
}

bool SystemConfig::Offers(std::string_view entry) const {
    return std::ranges::find(AccessiblePrograms, entry) != AccessiblePrograms.end();
}

void GeneralConfig::Update() {
    System.DefaultRanges = DefaultRanges();
    System.Ranges.insert(DefaultRanges().begin(), DefaultRanges().end());
}

}  // namespace morva::dtos
