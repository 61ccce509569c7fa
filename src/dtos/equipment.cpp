/*
 * Brings equipment mappings up to date: Update first completes address and bus, then gives
 * regulated fans a lowest speed, and keeps a MinValue already set.
 */
#include "dtos/equipment.h"

#include <algorithm>
#include <array>

#include "utils/text.h"

namespace morva::dtos {
namespace {

void completeAddress(EquipmentMapping& mapping) {
    if (mapping.Dev == 1 && mapping.Addr.empty()) mapping.Addr = "1.1";
    if (mapping.Dev != 0) return;
    // The bus is the part before the dot: "2.3" gives Dev 2. If that is no number, Dev stays 0.
    if (const auto bus = utils::ParseInt(utils::Cut(mapping.Addr, ".").Before)) {
        mapping.Dev = static_cast<std::int8_t>(*bus);
    }
}

// A regulated fan stands still below a tenth of its speed, which is 1 V on its control line.
void keepFanTurning(EquipmentMapping& mapping) {
    constexpr std::array regulatedFans{"SF_BLAST_FAN", "FAN_REGULATED", "AIR_CURTAIN_FAN_SPEED",
                                       "DUAL_AIR_FAN_REGULATED"};
    constexpr double lowestPercent = 10;
    constexpr double lowestVolts = 1;

    if (std::ranges::count(regulatedFans, mapping.Id) == 0) return;
    if (!mapping.MinValue) mapping.MinValue = lowestPercent;
    if (mapping.Type == "AO" && mapping.Scaling && mapping.Scaling->External.size() >= 2) {
        double& first = mapping.Scaling->External.front();
        // Raises the first point only: {0, 10} becomes {1, 10}, while {2, 10} stays.
        first = std::max(first, lowestVolts);
    }
}

}  // namespace

std::string NormalizeProgramPrefix(std::string_view prefix) {
    constexpr std::size_t maxCharacters = 16;
    using utils::TrimUnicodeSpace;
    // Trims again after the cut, which can leave a space at the end.
    return std::string(TrimUnicodeSpace(utils::FirstCharacters(TrimUnicodeSpace(prefix), maxCharacters)));
}

void EquipmentConfig::Update() {
    for (EquipmentMapping& mapping : Mappings) {
        completeAddress(mapping);
        keepFanTurning(mapping);
    }
}

}  // namespace morva::dtos
