/*
 * Gives programs their starting values, converts settings kept in an older form and repairs
 * references between programs. `Default` first resets the whole object and then fills in the
 * cabinet's types and slots. `Update` rewrites old values in place and can be run again without
 * further change. `Check` compares slots with the lists in `ProgramDefaults` and puts the default
 * slot in place of one that is not listed.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/core.h>

#include "dtos/auto_program.h"
#include "dtos/defrost_program.h"
#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"

namespace morva::dtos {
namespace {

// An empty slot is replaced too, unless the list holds an empty entry. The replacement is taken as
// it is, without being looked up.
void replaceIfGone(std::string& slot, const std::vector<std::string>& existing, const std::string& replacement) {
    if (std::ranges::find(existing, slot) == existing.end()) slot = replacement;
}

}  // namespace

std::string String(DefrostType type) {
    constexpr std::array names{"None", "NaturalTime", "NaturalSensor", "Active", "ActiveAdaptive"};
    // The unsigned cast turns a negative value into a huge index, so one comparison catches both
    // ends: -1 comes out as "DefrostType(-1)".
    const auto index = static_cast<std::size_t>(type);
    return index < names.size() ? names[index] : fmt::format("DefrostType({})", static_cast<int>(type));
}

std::string_view String(Phase phase) {
    // The order must follow the values of `Phase`. The names are literals, so the returned view
    // outlives this local array.
    constexpr std::array names{"preCooling", "retarding", "storage1", "storage2",
                               "thawing",    "proofing",  "cooling",  "after"};
    if (phase == Phase::None) return "None";
    const auto index = static_cast<std::size_t>(phase);
    return index < names.size() ? names[index] : "Unknown";
}

void StorageProgram::Default(const ProgramDefaults& defaults) {
    *this = {};
    Type = defaults.StorageType;
    SteamSettingsProgram = defaults.ProofingProgramMan;
}

void StorageProgram::Update() {
    if (Defrost.Type == DefrostType::Active) Defrost.Type = DefrostType::ActiveAdaptive;
}

void StorageProgram::Check(const ProgramDefaults& defaults) {
    replaceIfGone(SteamSettingsProgram, defaults.ProofingSlots, defaults.ProofingProgramMan);
}

void ProofingProgram::Default(const ProgramDefaults& defaults) {
    *this = {};
    Type = defaults.ProofingType;
    CoolingProgram = CoolingSettingsProgram = defaults.StorageProgramMan;
}

void ProofingProgram::Check(const ProgramDefaults& defaults) {
    InitSteampot = std::min(InitSteampot, 1);
    replaceIfGone(CoolingProgram, defaults.StorageSlots, defaults.StorageProgramMan);
    replaceIfGone(CoolingSettingsProgram, defaults.StorageSlots, defaults.StorageProgramMan);
}

DefrostProgram::DefrostProgram() {
    constexpr int maxEvaporators = 8;
    UpdateEvapCount(maxEvaporators);
}

void DefrostProgram::Update() {
    // Taking the old value out with `exchange` makes the conversion happen once. Presence is what
    // counts, so a stored 0 is converted as well. Rounding sixths and then dividing by 10 gives
    // minutes with one decimal: 100 s is 16.67, rounded to 17, hence 1.7.
    const auto convert = [](auto& stage) {
        if (const auto seconds = std::exchange(stage.Time_OLD, std::nullopt))
            stage.Time = std::round(*seconds / 6.0) / 10;
    };
    convert(HeatHigh);
    convert(DripTime);
}

void DefrostProgram::UpdateEvapCount(int count) {
    // Only lengthens a list: three entries and a count of 8 add five copies of the value, while a
    // longer list keeps its tail.
    const auto pad = [count](std::vector<double>& list, double value) {
        if (std::ssize(list) < count) list.resize(count, value);
    };
    pad(HeatHigh.EvapHeat, 100);
    pad(HeatLow.EvapHeat, 50);
    pad(HeatLow.EvapStopTemp, 2);
    pad(PreCooling.EvapTemp, -12);
}

void AutoProgram::Default(const ProgramDefaults& defaults) {
    *this = {};
    PreCooling.Program = Retarding.Program = Storage1.Program = Cooling.Program = defaults.StorageProgramAuto;
    Thawing.Program = Proofing.Program = defaults.ProofingProgramAuto;
    After.emplace();
}

void AutoProgram::Check(const ProgramDefaults& defaults) {
    const auto storage = [&](std::string& slot) {
        replaceIfGone(slot, defaults.StorageSlots, defaults.StorageProgramAuto);
    };
    const auto proofing = [&](std::string& slot) {
        replaceIfGone(slot, defaults.ProofingSlots, defaults.ProofingProgramAuto);
    };

    storage(PreCooling.Program);
    storage(Retarding.Program);
    storage(Storage1.Program);
    if (Storage2) storage(Storage2->Program);
    proofing(Thawing.Program);
    proofing(Proofing.Program);
    storage(Cooling.Program);

    if (!After) return;
    if (After->Mode == AfterMode::Proofing) {
        proofing(After->Program);
    } else if (After->Mode == AfterMode::Storage) {
        storage(After->Program);
    } else {
        // Other modes refer to no program, so a slot left from an earlier choice is dropped.
        After->Program.clear();
    }
}

}  // namespace morva::dtos
