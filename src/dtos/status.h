/*
 * Defines records for the momentary state of the defrost, the steam pot, the air cycle and the
 * Quodra modules, and for the outcome of a shock-freeze cycle. Fields() gives their keys but
 * declares no ranges. Many fields are marked OmitEmpty, so whoever reads the output has to take a
 * missing key as false, zero, empty or unset. Members that need an unset state apart from zero are
 * std::optional.
 */
#pragma once

// The live objects of the equipment and its controllers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "codec/field.h"
#include "dtos/program.h"

namespace morva::dtos {

struct DefrostStatus {
    DefrostType Type = DefrostType::None;
    std::int64_t StartTime = 0;
    // Unset is distinct from phase 0, so test for a value before reading it.
    std::optional<int> Phase;
    double Progress = 0;
    /// "continue" or "standby"
    std::string AfterAction;

    // Progress is not marked OmitEmpty, so a defrost at 0 still reports it, while an unset phase
    // and an empty afterAction drop out.
    static constexpr auto Fields() {
        return std::tuple{Field(&DefrostStatus::Type, "type"), Field(&DefrostStatus::StartTime, "startTime"),
                          Field(&DefrostStatus::Phase, "phase").OmitEmpty(),
                          Field(&DefrostStatus::Progress, "progress"),
                          Field(&DefrostStatus::AfterAction, "afterAction").OmitEmpty()};
    }
};

/// The bits of `SteampotStatus::Flags`.
struct SteamStateFlags {
    // Each constant is one bit, so states can combine: cleaning and emptying together are 1 | 4 =
    // 5. Test with & rather than ==. The next free bit is 16, and the std::uint8_t ends at 128.
    static constexpr std::uint8_t Cleaning = 1;
    static constexpr std::uint8_t Flushing = 2;
    static constexpr std::uint8_t Emptying = 4;
    static constexpr std::uint8_t Initializing = 8;
};

struct SteampotStatus {
    std::uint8_t Flags = 0;
    int State = 0;
    bool Blocked = false;
    std::int64_t End = 0;

    // Flags and state are written even when 0; blocked and end appear only when set.
    static constexpr auto Fields() {
        return std::tuple{Field(&SteampotStatus::Flags, "flags"), Field(&SteampotStatus::State, "state"),
                          Field(&SteampotStatus::Blocked, "blocked").OmitEmpty(),
                          Field(&SteampotStatus::End, "end").OmitEmpty()};
    }
};

// Every field is marked OmitEmpty, so a record in its initial state has no keys at all. That is a
// valid status and not a missing one.
struct AirCycleStatus {
    std::optional<std::int64_t> CycleStart;
    // Unset means that there is no value, which is not the same as 0.
    std::optional<double> Steaming;
    std::optional<double> Heating;
    bool RequestedHeat = false;
    bool HeatBlocked = false;
    // Nothing ties this to HeatBlocked: the flag may be true while no end is set, so check both.
    std::optional<std::int64_t> HeatBlockedEnd;
    bool Ramping = false;
    bool Cooling = false;
    bool HeatIsFirst = false;
    bool SteamBlocked = false;
    // A plain double, so 0 counts as empty and is left out; a missing key stands for 0.
    double SteamMinTemp = 0;

    static constexpr auto Fields() {
        using Self = AirCycleStatus;
        return std::tuple{Field(&Self::CycleStart, "cycleStart").OmitEmpty(),
                          Field(&Self::Steaming, "steaming").OmitEmpty(),
                          Field(&Self::Heating, "heating").OmitEmpty(),
                          Field(&Self::RequestedHeat, "requestedHeat").OmitEmpty(),
                          Field(&Self::HeatBlocked, "heatBlocked").OmitEmpty(),
                          Field(&Self::HeatBlockedEnd, "heatBlockedEnd").OmitEmpty(),
                          Field(&Self::Ramping, "ramping").OmitEmpty(),
                          Field(&Self::Cooling, "cooling").OmitEmpty(),
                          Field(&Self::HeatIsFirst, "heatIsFirst").OmitEmpty(),
                          Field(&Self::SteamBlocked, "steamBlocked").OmitEmpty(),
                          Field(&Self::SteamMinTemp, "steamMinTemp").OmitEmpty()};
    }
};

/// How one shock-freeze cycle went.
struct SFCycleResult {
    int Cycle = 0;
    std::string Name;
    /// Why it ended.
    std::string Reason;
    std::int64_t StartTime = 0;
    std::int64_t EndTime = 0;
    double T = 0;
    double Fan = 0;
    double ProbeT = 0;
    double ProbeStart = 0;
    double ProbeEnd = 0;
    double Air = 0;

    // No field is omitted when empty, so a 0 in the output is what the record holds and not a gap.
    static constexpr auto Fields() {
        using Self = SFCycleResult;
        return std::tuple{Field(&Self::Cycle, "cycle"),
                          Field(&Self::Name, "name"),
                          Field(&Self::Reason, "reason"),
                          Field(&Self::StartTime, "startTime"),
                          Field(&Self::EndTime, "endTime"),
                          Field(&Self::T, "t"),
                          Field(&Self::Fan, "fan"),
                          Field(&Self::ProbeT, "probeT"),
                          Field(&Self::ProbeStart, "probeStart"),
                          Field(&Self::ProbeEnd, "probeEnd"),
                          Field(&Self::Air, "air")};
    }
};

// State takes three bits of a 16-bit word, which fit a std::uint8_t only once shifted down. Moved
// to bit 0, a word of 0xA000, with bits 15 and 13 set, gives 5.
struct QuodraInfoItem {
    /// Bits 13 to 15 of the module's digital-input word.
    std::uint8_t State = 0;
    float Version = 0;
    // Look at this before using the other members: a fresh item has state 0 and version 0, which
    // by themselves look like readings.
    bool DataValid = false;
    // Unset when there is no ambient value, and then left out of the output.
    std::optional<double> Ambient;

    static constexpr auto Fields() {
        return std::tuple{Field(&QuodraInfoItem::State, "state"), Field(&QuodraInfoItem::Version, "version"),
                          Field(&QuodraInfoItem::DataValid, "dataValid"),
                          Field(&QuodraInfoItem::Ambient, "ambient").OmitEmpty()};
    }
};

// The addresses are texts, so the map sorts them as text: "10" comes before "2".
struct QuodraInfo_v2 {
    /// By module address.
    std::map<std::string, QuodraInfoItem> Items;

    static constexpr auto Fields() { return std::tuple{Field(&QuodraInfo_v2::Items, "items")}; }
};

/// The compact form of one switchboard value.
struct Value {
    // A mask for Flags, to be tested with & so that further bits can be added beside it.
    static constexpr std::uint8_t IsTemperature = 1;

    double V = 0;
    std::uint8_t Flags = 0;

    // Neither key is omitted when zero, so a reader finds both each time.
    static constexpr auto Fields() { return std::tuple{Field(&Value::V, "v"), Field(&Value::Flags, "f")}; }
};

}  // namespace morva::dtos
