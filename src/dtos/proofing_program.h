/*
 * Holds the settings of a proofing program, with member initialisers that serve as the factory
 * values. `Default` returns to those values and then fills in the type and the two storage
 * references, which are empty in a freshly constructed object. Cooling is not described in full
 * here: it is borrowed by slot from storage programs, and `Check` points those references to an
 * existing default when their program is gone. `Fields` links the members to their browser names,
 * file keys and bounds.
 */
#pragma once

#include <string>
#include <string_view>

#include "codec/field.h"
#include "dtos/program.h"
#include "dtos/ranges.h"

namespace morva::dtos {

// Independent flags rather than one choice, so several systems can be enabled together.
struct SteamSystems {
    /// The steam pot.
    bool Internal = true;
    bool External = false;
    bool Yelt = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&SteamSystems::Internal, "internal"), Field(&SteamSystems::External, "external"),
                          Field(&SteamSystems::Yelt, "yelt")};
    }
};

// The values are bounded by 0 to 2 in `Fields`, so a further type needs that bound raised as well.
enum class WaterType { Hard = 0, Neutral = 1, Soft = 2 };

/// Heat, steam and, where fitted, cooling. Temperatures are in °C; intensities and speeds in percent.
struct ProofingProgram {
    // A constant of the type and not among the fields, so it is not stored with a program.
    static constexpr std::string_view Kind = "proofing";

    std::string Name;
    std::string Comments;
    /// "R" or "RC"
    std::string Type;
    // `ProgramInfo` reads this and the next flag under the same file keys, as `UseInManual` and
    // `UseInAuto`. A key renamed here must be renamed there too.
    bool AccessibleInManualMode = true;
    bool AccessibleInAutoMode = true;
    bool AllowHeatBoost = false;
    // The members not named here, `Fixed` and `UserChangeable`, stay false. The type is qualified
    // because the member takes the same name inside this struct; the other members named after
    // their type do likewise.
    dtos::Setpoints Setpoints{.T = 32, .H = 82};
    bool UVLight = false;

    float MinPowerConsumption = 3;
    float MaxPowerConsumption = 20;
    float WaterValveOpeningTime = 1;
    float DelayAfterWaterValve = 1;
    float SteamPotRinsingInterval = 3;
    float MeasurementTime = 3;
    int PidSteam = 5;  // gain, 1 to 10
    dtos::WaterType WaterType = dtos::WaterType::Neutral;
    // `Check` lowers anything above 1 to 1, so a stored 2 becomes the fast start while 0 stays
    // classic.
    int InitSteampot = 1;         // 0 classic, 1 fast start
    int DelayAfterCooling = 120;  // seconds
    dtos::SteamSystems SteamSystems;
    double InactiveBeforeEmptying = 3;  // hours
    // Bounded as seconds, whereas the emptying interval below is bounded as hours: the defaults
    // are 25 seconds and 2 hours.
    int YeltMinOperation = 25;
    float YeltEmptyingInterval = 2;
    // Steam raises the humidity, so it starts below the set point and stops above it: at 82 the
    // thresholds are 81 and 83.
    StartStop SteamExternalHysteresis{-1, 1};
    int SteamExternalDelayAfterCooling = 120;  // seconds
    int SteamExternalMinFanSpeed = 20;

    bool HeatingWhileSteaming = false;
    int HeatingOverlap = 100;
    float FloorHeatIntensity = 50;
    int PidHeat = 5;                 // gain, 1 to 10
    // Separate from the two delays for steam, which default to 120 seconds, so changing one leaves
    // the others as they are.
    int HeatDelayAfterCooling = 60;  // seconds
    int ReservedHeat = 0;
    int MaxHeat = 100;
    int MinFanSpeedWhileHeating = 20;

    bool AllowCooling = false;
    // Cooling works downwards, so the start lies above the set point: at 32 °C it starts at 37 and
    // stops at 32.
    StartStop HysteresisCooling{5, 0};
    /// The storage program that cools.
    std::string CoolingProgram;
    bool EnableDehumidification = false;
    // Same direction as cooling, applied to humidity: at a set point of 82 the thresholds are 87
    // and 82.
    StartStop HysteresisDehumidification{5, 0};
    int CoolingOpeningTime = 0;
    /// The storage program whose cooling settings are used.
    std::string CoolingSettingsProgram;
    int DehumidCycleTime = 300;  // seconds

    int DoorBeepAfter = 120;  // seconds
    int DoorDelayStop = 0;    // seconds
    // Given by position, lowest first: 50 to 100 percent.
    MinMax FanSpeedIdle{50, 100};
    int FanSpeedCooling = 100;
    float DualAirHoldTemp = -5;

    /// Makes it a new program for this cabinet.
    void Default(const ProgramDefaults& defaults);
    /// Replaces a start method that no longer exists, and references to programs that are gone.
    void Check(const ProgramDefaults& defaults);

    // A new setting needs an entry here besides its declaration, or the codec does not see it.
    // Where `Toml` gives a second name, the file uses that key and browsers the first, as with
    // `type_v2` and `type`. Nested records such as `setpoints` and `fan_speed_idle` have no range
    // here because their own fields carry the bounds. A changed default should stay within the
    // range given for it.
    static constexpr auto Fields() {
        using Self = ProofingProgram;
        return std::tuple{
            Field(&Self::Name, "name"),
            Field(&Self::Comments, "comments"),
            Field(&Self::Type, "type").Toml("type_v2"),
            Field(&Self::AccessibleInManualMode, "accessible_in_manual_mode").Toml("accessible_in_manual_mode_v2"),
            Field(&Self::AccessibleInAutoMode, "accessible_in_auto_mode").Toml("accessible_in_auto_mode_v2"),
            Field(&Self::AllowHeatBoost, "allow_heat_boost").Toml("allow_heat_boost_v2"),
            Field(&Self::Setpoints, "setpoints"),
            Field(&Self::UVLight, "uv_light"),
            Field(&Self::MinPowerConsumption, "min_power_consumption").Range(0, 100),
            Field(&Self::MaxPowerConsumption, "max_power_consumption").Range(0, 100),
            Field(&Self::WaterValveOpeningTime, "water_valve_opening_time").Range(0, 600),
            Field(&Self::DelayAfterWaterValve, "delay_after_water_valve").Range(0, 600),
            Field(&Self::SteamPotRinsingInterval, "steam_pot_rinsing_interval").Range(0, 1000),
            Field(&Self::MeasurementTime, "measurement_time").Range(0, 600),
            Field(&Self::PidSteam, "pid_steam").Range(ranges::Gain),
            Field(&Self::WaterType, "water_type").Range(0, 2),
            Field(&Self::InitSteampot, "init_steampot").Range(0, 1),
            Field(&Self::DelayAfterCooling, "delay_after_cooling").Range(0, 3600),
            Field(&Self::SteamSystems, "steam_systems"),
            Field(&Self::InactiveBeforeEmptying, "inactive_before_emptying").Range(ranges::Hours),
            Field(&Self::YeltMinOperation, "yelt_min_operation").Range(ranges::Seconds),
            Field(&Self::YeltEmptyingInterval, "yelt_emptying_interval").Range(ranges::Hours),
            Field(&Self::SteamExternalHysteresis, "steam_external_hysteresis"),
            Field(&Self::SteamExternalDelayAfterCooling, "steam_external_delay_after_cooling").Range(0, 3600),
            Field(&Self::SteamExternalMinFanSpeed, "steam_external_min_fan_speed").Range(ranges::Percent),
            Field(&Self::HeatingWhileSteaming, "heating_while_steaming").Toml("heating_while_steaming_v2"),
            Field(&Self::HeatingOverlap, "heating_overlap").Range(ranges::Percent),
            Field(&Self::FloorHeatIntensity, "floor_heat_intensity").Range(ranges::Percent),
            Field(&Self::PidHeat, "pid_heat").Range(ranges::Gain),
            Field(&Self::HeatDelayAfterCooling, "heat_delay_after_cooling").Range(0, 3600),
            Field(&Self::ReservedHeat, "reserved_heat").Range(ranges::Percent),
            Field(&Self::MaxHeat, "max_heat").Range(ranges::Percent),
            Field(&Self::MinFanSpeedWhileHeating, "min_fan_speed_while_heating").Range(ranges::Percent),
            Field(&Self::AllowCooling, "allow_cooling").Toml("allow_cooling_v2"),
            Field(&Self::HysteresisCooling, "hysteresis_cooling"),
            Field(&Self::CoolingProgram, "cooling_program"),
            Field(&Self::EnableDehumidification, "enable_dehumidification"),
            Field(&Self::HysteresisDehumidification, "hysteresis_dehumidification"),
            Field(&Self::CoolingOpeningTime, "cooling_opening_time").Range(0, 3600),
            Field(&Self::CoolingSettingsProgram, "cooling_settings_program"),
            Field(&Self::DehumidCycleTime, "dehumid_cycle_time").Range(0, 3600),
            Field(&Self::DoorBeepAfter, "door_beep_after").Range(0, 3600),
            Field(&Self::DoorDelayStop, "door_delay_stop").Range(0, 3600),
            Field(&Self::FanSpeedIdle, "fan_speed_idle"),
            Field(&Self::FanSpeedCooling, "fan_speed_cooling").Range(ranges::Percent),
            Field(&Self::DualAirHoldTemp, "dual_air_hold_temp").Range(ranges::Temperature)};
    }
};

}  // namespace morva::dtos
