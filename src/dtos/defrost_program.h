/*
 * Describes an active defrost as five stage structs, held by value in DefrostProgram. Fields have
 * a camel-case name and, through Toml, another for TOML files, along with a range. Two stages keep
 * an older time in seconds beside the present one in minutes, and Update converts between them.
 * The lists for the evaporators are empty in a stage made by itself; DefrostProgram's constructor
 * fills them and UpdateEvapCount can lengthen them.
 */
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "dtos/ranges.h"

namespace morva::dtos {

/// The five stages of an active defrost. Heat and fan speed are in percent, times in minutes, temperatures in °C; the
/// lists have one entry per evaporator.
struct DefrostProgram {
    static constexpr std::string_view Kind = "defrost";

    struct PreHeatingStage {
        // Over the five stages both heaters default to 0, 75, 50, 25 and 0 percent.
        double DrainHeat = 0;
        double DripTrayHeat = 0;
        // Each MaxTime stands beside temperatures in its stage: T here, EvapStopTemp in low heat
        // and EvapTemp in pre-cooling. The high heat and drip stages have a Time instead.
        double MaxTime = 5;
        double T = 2;
        // No other stage has a fan speed.
        double FanSpeed = 100;

        static constexpr auto Fields() {
            return std::tuple{
                Field(&PreHeatingStage::DrainHeat, "drainHeat").Range(ranges::Percent).Toml("DrainHeat"),
                Field(&PreHeatingStage::DripTrayHeat, "dripTrayHeat").Range(ranges::Percent).Toml("DripTrayHeat"),
                Field(&PreHeatingStage::MaxTime, "maxTime").Range(ranges::Minutes).Toml("MaxTime"),
                Field(&PreHeatingStage::T, "t").Range(ranges::Temperature).Toml("T"),
                Field(&PreHeatingStage::FanSpeed, "fanSpeed").Range(ranges::Percent).Toml("FanSpeed")};
        }
    };

    struct HeatHighStage {
        double DrainHeat = 75;
        double DripTrayHeat = 75;
        // Optional, so that an old time of 0 can be told from a file that has none.
        std::optional<int> Time_OLD;  // seconds; in older files only
        // A double, since old seconds need not make whole minutes: 90 seconds are 1.5.
        double Time = 5;
        double MaxTemp = 2;
        std::vector<double> EvapHeat;

        // In TOML the key Time still belongs to the old seconds, so the minutes go under Time_v2.
        // An older file with Time = 300 fills Time_OLD and is not taken for 300 minutes;
        // converted, it is 5. Giving both the same key would lose that distinction.
        static constexpr auto Fields() {
            return std::tuple{
                Field(&HeatHighStage::DrainHeat, "drainHeat").Range(ranges::Percent).Toml("DrainHeat"),
                Field(&HeatHighStage::DripTrayHeat, "dripTrayHeat").Range(ranges::Percent).Toml("DripTrayHeat"),
                Field(&HeatHighStage::Time_OLD, "Time").Range(ranges::Seconds).TomlOnly(),
                Field(&HeatHighStage::Time, "time").Range(ranges::Minutes).Toml("Time_v2"),
                Field(&HeatHighStage::MaxTemp, "maxTemp").Range(ranges::Temperature).Toml("MaxTemp"),
                Field(&HeatHighStage::EvapHeat, "evapHeat").Range(ranges::Percent).Toml("EvapHeat")};
        }
    };

    struct HeatLowStage {
        double DrainHeat = 50;
        double DripTrayHeat = 50;
        double MaxTime = 45;
        std::vector<double> EvapHeat;
        // Runs parallel to EvapHeat: index 2 in both lists belongs to the third evaporator.
        std::vector<double> EvapStopTemp;

        static constexpr auto Fields() {
            return std::tuple{
                Field(&HeatLowStage::DrainHeat, "drainHeat").Range(ranges::Percent).Toml("DrainHeat"),
                Field(&HeatLowStage::DripTrayHeat, "dripTrayHeat").Range(ranges::Percent).Toml("DripTrayHeat"),
                Field(&HeatLowStage::MaxTime, "maxTime").Range(ranges::Minutes).Toml("MaxTime"),
                Field(&HeatLowStage::EvapHeat, "evapHeat").Range(ranges::Percent).Toml("EvapHeat"),
                Field(&HeatLowStage::EvapStopTemp, "evapStopTemp").Range(ranges::Temperature).Toml("EvapStopTemp")};
        }
    };

    struct DripTimeStage {
        double DrainHeat = 25;
        double DripTrayHeat = 25;
        std::optional<int> Time_OLD;  // seconds; in older files only
        double Time = 8;

        // Splits the time over two TOML keys as HeatHighStage does: an old Time = 480 means 8
        // minutes.
        static constexpr auto Fields() {
            return std::tuple{
                Field(&DripTimeStage::DrainHeat, "drainHeat").Range(ranges::Percent).Toml("DrainHeat"),
                Field(&DripTimeStage::DripTrayHeat, "dripTrayHeat").Range(ranges::Percent).Toml("DripTrayHeat"),
                Field(&DripTimeStage::Time_OLD, "Time").Range(ranges::Seconds).TomlOnly(),
                Field(&DripTimeStage::Time, "time").Range(ranges::Minutes).Toml("Time_v2")};
        }
    };

    struct PreCoolingStage {
        double DrainHeat = 0;
        double DripTrayHeat = 0;
        double MaxTime = 10;
        std::vector<double> EvapTemp;

        static constexpr auto Fields() {
            return std::tuple{
                Field(&PreCoolingStage::DrainHeat, "drainHeat").Range(ranges::Percent).Toml("DrainHeat"),
                Field(&PreCoolingStage::DripTrayHeat, "dripTrayHeat").Range(ranges::Percent).Toml("DripTrayHeat"),
                Field(&PreCoolingStage::MaxTime, "maxTime").Range(ranges::Minutes).Toml("MaxTime"),
                Field(&PreCoolingStage::EvapTemp, "evapTemp").Range(ranges::Temperature).Toml("EvapTemp")};
        }
    };

    /// With entries for eight evaporators.
    DefrostProgram();

    // The stages are plain members, so a copy of the program has lists of its own, and padding
    // them leaves the first program's alone.
    PreHeatingStage PreHeating;
    HeatHighStage HeatHigh;
    HeatLowStage HeatLow;
    DripTimeStage DripTime;
    PreCoolingStage PreCooling;

    /// Converts the stage times of older files.
    void Update();
    /// Pads each list that is shorter than `count` with its default. No list shrinks.
    void UpdateEvapCount(int count);

    // Sets no ranges here; the limits are in the Fields of each stage.
    static constexpr auto Fields() {
        return std::tuple{Field(&DefrostProgram::PreHeating, "preHeating").Toml("PreHeating"),
                          Field(&DefrostProgram::HeatHigh, "heatHigh").Toml("HeatHigh"),
                          Field(&DefrostProgram::HeatLow, "heatLow").Toml("HeatLow"),
                          Field(&DefrostProgram::DripTime, "dripTime").Toml("DripTime"),
                          Field(&DefrostProgram::PreCooling, "preCooling").Toml("PreCooling")};
    }
};

}  // namespace morva::dtos
