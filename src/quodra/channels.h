#pragma once

// A module's channels, and how an equipment mapping translates to and from them.

#include <array>
#include <cstdint>
#include <string_view>

#include "dtos/equipment.h"
#include "utils/result.h"

namespace morva::quodra {

/// The bit of a digital input or output, counted from 0; none for one that does not exist.
constexpr std::uint16_t ChannelBit(int number) {
    return number >= 0 && number < 16 ? 1 << number : 0;
}

/// One report of a module.
struct Change {
    enum class Kind { PT, AI, DI, Ambient, Version, Online, Offline };

    Kind Type{};
    /// The number of a PT or AI input, from 1.
    int N = 0;
    /// After the input's filter: °C for PT and Ambient, the register word for AI and DI.
    double V = 0;
    std::uint16_t RawV = 0;
    double UnfilteredV = 0;
};

/// The type by which mappings name an input; empty for the reports that are no input.
std::string_view MappingType(Change::Kind kind);

/// What a module's outputs are to be.
struct Outputs {
    /// Output 1 is bit 0.
    std::uint16_t DO = 0;
    /// In percent.
    std::array<std::uint16_t, 2> AO{};

    /// Takes an equipment value for the mapping's channel. Returns it as scaled for an "AO" channel, else 0.
    double ApplyMapping(const dtos::EquipmentMapping& mapping, double value);

    bool operator==(const Outputs&) const = default;
};

/// Refuses an output that the module does not have and a scaling that spans nothing. ApplyMapping and Transform take
/// only mappings that have passed.
Result<> CheckMapping(const dtos::EquipmentMapping& mapping);

/// A reading in the equipment's own unit: scaled, offset, rounded and held to the scaling's range.
double Transform(const dtos::EquipmentMapping& mapping, double reading);

double RoundToHundredths(double value);

}  // namespace morva::quodra
