/*
 * Small records that program kinds embed or are given, each pairing its members with wire names
 * and numeric bounds in a constexpr tuple that a codec can walk. The range and set-point records
 * carry their own bounds, so a program that nests them need not repeat them. `ProgramDefaults` is
 * handed to a program's `Default`, which copies slots and types out of it, and to `Check`, which
 * looks references up in its slot lists. The summary for lists shares file keys with the full
 * programs, so the same file can be read as either.
 */
#pragma once

// What the four kinds of program share.

#include <string>
#include <vector>

#include "codec/field.h"
#include "dtos/ranges.h"

namespace morva::dtos {

// Has to stay an aggregate: `ProofingProgram` fills it with designated initialisers, which also
// need T declared before H.
struct Setpoints {
    /// The program imposes its set points.
    bool Fixed = false;
    double T = 0;
    double H = 0;
    bool UserChangeable = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&Setpoints::Fixed, "fixed"), Field(&Setpoints::T, "t").Range(ranges::Setpoint),
                          Field(&Setpoints::H, "h").Range(ranges::Humidity),
                          Field(&Setpoints::UserChangeable, "user_changeable").OmitEmpty()};
    }
};

/// A hysteresis, relative to the set point.
struct StartStop {
    // Both are signed offsets, and callers fill them by position, start first. At a set point of
    // 32, {5, 0} gives 37 to start and 32 to stop.
    float Start = 0;
    float Stop = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&StartStop::Start, "start").Range(ranges::Difference),
                          Field(&StartStop::Stop, "stop").Range(ranges::Difference)};
    }
};

/// A range, as a rule of fan speeds in percent.
struct MinMax {
    float Min = 0;
    float Max = 0;

    bool operator==(const MinMax&) const = default;

    static constexpr auto Fields() {
        return std::tuple{Field(&MinMax::Min, "min").Range(ranges::Percent),
                          Field(&MinMax::Max, "max").Range(ranges::Percent)};
    }
};

// The numbers serve as indexes into the names in `String` and are bounded by 0 to 4 in
// `ProgramInfo`, so a new type needs both extended.
enum class DefrostType { None = 0, NaturalTime = 1, NaturalSensor = 2, Active = 3, ActiveAdaptive = 4 };

std::string String(DefrostType type);

/// The types and slots that new programs start with, and that replace a reference to a program that is gone.
struct ProgramDefaults {
    std::string StorageType;
    std::string ProofingType;
    std::string StorageProgramMan;
    std::string StorageProgramAuto;
    std::string ProofingProgramMan;
    std::string ProofingProgramAuto;
    // The slots that count as existing when references are checked. With an empty list every
    // reference checked against it is replaced.
    std::vector<std::string> StorageSlots;
    std::vector<std::string> ProofingSlots;

    bool operator==(const ProgramDefaults&) const = default;

    static constexpr auto Fields() {
        return std::tuple{Field(&ProgramDefaults::StorageType, "storage_type"),
                          Field(&ProgramDefaults::ProofingType, "proofing_type"),
                          Field(&ProgramDefaults::StorageProgramMan, "storage_program_man"),
                          Field(&ProgramDefaults::StorageProgramAuto, "storage_program_auto"),
                          Field(&ProgramDefaults::ProofingProgramMan, "proofing_program_man"),
                          Field(&ProgramDefaults::ProofingProgramAuto, "proofing_program_auto"),
                          Field(&ProgramDefaults::StorageSlots, "storage_slots"),
                          Field(&ProgramDefaults::ProofingSlots, "proofing_slots")};
    }
};

/// The summary of a program for lists. It is read from the program's own file.
struct ProgramInfo {
    std::string Slot;
    std::string Type;
    std::string Name;
    std::string Comments;
    bool UseInAuto = false;
    bool UseInManual = false;
    bool EnableDehumidification = false;
    bool EnableHumidification = false;
    // Goes to browsers but is not read from the file, unlike the two flags above, which are read
    // but not sent. It has to be set after reading.
    bool UseHumidity = false;
    dtos::DefrostType DefrostType = dtos::DefrostType::None;

    static constexpr auto Fields() {
        using Self = ProgramInfo;
        return std::tuple{Field(&Self::Slot, "slot").JsonOnly().OmitEmpty(),
                          Field(&Self::Type, "type").Toml("type_v2").OmitEmpty(),
                          Field(&Self::Name, "name").OmitEmpty(),
                          Field(&Self::Comments, "comments").OmitEmpty(),
                          Field(&Self::UseInAuto, "use_in_auto").Toml("accessible_in_auto_mode_v2").OmitEmpty(),
                          Field(&Self::UseInManual, "use_in_manual").Toml("accessible_in_manual_mode_v2").OmitEmpty(),
                          Field(&Self::EnableDehumidification, "enable_dehumidification").TomlOnly(),
                          Field(&Self::EnableHumidification, "enable_humidification").TomlOnly(),
                          Field(&Self::UseHumidity, "use_humidity").JsonOnly().OmitEmpty(),
                          Field(&Self::DefrostType, "defrost_type").Range(0, 4).JsonOnly().OmitEmpty()};
    }
};

}  // namespace morva::dtos
