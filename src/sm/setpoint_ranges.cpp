/*
 * Works out which temperatures and humidities a storage or proofing program may be set to, from
 * the general configuration. A temperature range goes by the program's type code, or spans the
 * default codes of its kind when the configuration has no match; a humidity range goes by the kind
 * alone.
 */
#include "sm/setpoint_ranges.h"

#include <algorithm>
#include <limits>

#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "sm/shared/formulas.h"
#include "utils/text.h"

namespace morva::sm {
namespace {

template <class T>
constexpr bool isProofing = T::Kind == dtos::ProofingProgram::Kind;

/// The type codes of proofers; every other is a cold room of some kind.
bool proofs(std::string_view type) {
    return type == "r" || type == "rc";
}

}  // namespace

template <class T>
Range TemperatureRange(const dtos::GeneralConfig& general, const T* program) {
    const dtos::TemperatureRanges& ranges = general.System.Ranges;
    if (program) {
        if (const auto found = ranges.find(utils::ToLower(program->Type)); found != ranges.end()) {
            return {found->second[0], found->second[1]};
        }
    }
    // Starts inverted, so that the first matching type replaces both ends: -5 to 10 and then -20
    // to 5 give -20 to 10.
    Range widest{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto& [type, range] : dtos::DefaultRanges()) {
        if (proofs(type) != isProofing<T>) continue;
        // A configured range replaces the default of its type, even where it is narrower.
        const auto configured = ranges.contains(type) ? ranges.at(type) : range;
        widest = {std::min(widest.Low, configured[0]), std::max(widest.High, configured[1])};
    }
    return widest;
}

template <class T>
Range HumidityRange(const dtos::GeneralConfig& general) {
    // A configured 0 to 100 comes out as 20 to 99.
    const auto [low, high] = HoldableHumidity((isProofing<T> ? general.Proofing : general.Storage).HumidityRange);
    return {low, high};
}

// The templates are defined here and not in the header, so a further program type needs its own
// instantiation to link.
template Range TemperatureRange(const dtos::GeneralConfig&, const dtos::StorageProgram*);
template Range TemperatureRange(const dtos::GeneralConfig&, const dtos::ProofingProgram*);
template Range HumidityRange<dtos::StorageProgram>(const dtos::GeneralConfig&);
template Range HumidityRange<dtos::ProofingProgram>(const dtos::GeneralConfig&);

}  // namespace morva::sm
