#include "quodra/channels.h"

#include <algorithm>
#include <cmath>

#include "utils/numeric.h"

namespace morva::quodra {
namespace {

bool spansARange(const std::vector<double>& points) {
    return points.size() >= 2 && std::isnormal(points[1] - points[0]);
}

}  // namespace

std::string_view MappingType(Change::Kind kind) {
    switch (kind) {
        case Change::Kind::PT:
            return "PT";
        case Change::Kind::AI:
            return "AI";
        case Change::Kind::DI:
            return "DI";
        default:
            return {};
    }
}

Result<> CheckMapping(const dtos::EquipmentMapping& mapping) {
    if (mapping.Type == "DO" && !ChannelBit(mapping.Num - 1)) return Fail("[quodra] Invalid DO number");
    if (mapping.Type == "AO" && mapping.Num != 1 && mapping.Num != 2) return Fail("[quodra] Invalid AO index number");

    const bool scaled = mapping.Scaling && mapping.Type != "DO" && mapping.Type != "DI";
    if (scaled && !(spansARange(mapping.Scaling->External) && spansARange(mapping.Scaling->Internal))) {
        return Fail("[quodra] A scaling needs two different points on each side");
    }
    return {};
}

double Outputs::ApplyMapping(const dtos::EquipmentMapping& mapping, double value) {
    if (mapping.Type == "DO") {
        const std::uint16_t bit = ChannelBit(mapping.Num - 1);
        DO = value != 0 ? DO | bit : DO & ~bit;
    }
    if (mapping.Type != "AO") return 0;

    if (mapping.Scaling) {
        const auto& [external, internal] = *mapping.Scaling;
        value = external[0] + (value - internal[0]) * (external[1] - external[0]) / (internal[1] - internal[0]);
        value = utils::Clamp(value, external[0], external[1]);
    }
    value = std::max(0.0, value);
    AO[mapping.Num - 1] = utils::ToInt<std::uint16_t>(value);
    return value;
}

double Transform(const dtos::EquipmentMapping& mapping, double reading) {
    if (mapping.Scaling) {
        const auto& [external, internal] = *mapping.Scaling;
        reading =
            std::fma(reading - external[0], (internal[1] - internal[0]) / (external[1] - external[0]), internal[0]);
    }
    // A current transformer errs by a factor, so its offset is a percentage.
    reading += mapping.Id == "CURRENT_MEASUREMENT_COIL" ? reading * mapping.Offset / 100 : mapping.Offset;
    reading = RoundToHundredths(reading);
    return mapping.Scaling ? utils::Clamp(reading, mapping.Scaling->Internal[0], mapping.Scaling->Internal[1])
                           : reading;
}

double RoundToHundredths(double value) {
    return std::round(value * 100) / 100;
}

}  // namespace morva::quodra
