/*
 * Describes how a cabinet stores goods: one large record covers cooling, humidity, defrost,
 * heating, door, freezer and dual-air settings, with smaller records for the defrost and the
 * shock-freeze cycles. The member initialisers are the starting values, and Fields() ties each
 * member to its key and limits. Default, Update and Check act on a whole program: the first sets
 * up a new one, the second converts older content, the third mends references to other programs.
 * Some fields have one key in JSON and another in TOML, so renaming a key means looking at both.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "dtos/program.h"
#include "dtos/ranges.h"

namespace morva::dtos {

// The unit of Time depends on Type, so changing one without the other changes the duration: 10 is
// ten minutes by time but ten seconds by sensor, where ten minutes would be 600. The range, 0 to
// 86400, applies to the bare number in either unit.
struct Defrost {
    DefrostType Type = DefrostType::NaturalTime;
    /// Minutes for a natural defrost by time, seconds for one by sensor.
    int Time = 10;
    /// The temperature at which a natural defrost by sensor ends.
    float StopAt = 2;
    /// An adaptive defrost plans its own times.
    bool AutoSchedule = false;

    static constexpr auto Fields() {
        // The upper bound is a plain number, so a defrost type numbered above 4 needs it raised.
        return std::tuple{Field(&Defrost::Type, "type").Range(0, 4),
                          Field(&Defrost::Time, "time").Range(ranges::Seconds),
                          Field(&Defrost::StopAt, "stop_at").Range(ranges::Temperature),
                          Field(&Defrost::AutoSchedule, "auto_schedule")};
    }
};

/// One shock-freeze cycle.
struct CycleConfig {
    std::string Name;
    double T = 0;
    double CycleTime = 0;  // seconds
    double FanSpeed = 0;   // percent
    /// What ends the cycle: "time", or "probe" for the core reaching `ProbeT`.
    std::string Mode;
    // Matters only in probe mode. A value of 0 is left out of JSON, so a missing probe_t there
    // stands for 0 °C.
    double ProbeT = 0;

    // Compares the whole text, case included: "Probe" and an empty Mode give false just as "time"
    // does.
    bool IsProbeMode() const { return Mode == "probe"; }

    // The two formats use different keys for the same member: cycle_time in JSON is CycleTime in
    // TOML.
    static constexpr auto Fields() {
        return std::tuple{
            Field(&CycleConfig::Name, "name").Toml("Name"),
            Field(&CycleConfig::T, "t").Range(ranges::Temperature).Toml("T"),
            Field(&CycleConfig::CycleTime, "cycle_time").Range(ranges::Seconds).Toml("CycleTime"),
            Field(&CycleConfig::FanSpeed, "fan_speed").Range(ranges::Percent).Toml("FanSpeed"),
            Field(&CycleConfig::Mode, "mode").Toml("Mode").OmitEmptyInJson(),
            Field(&CycleConfig::ProbeT, "probe_t").Range(ranges::Temperature).Toml("ProbeT").OmitEmptyInJson()};
    }
};

// Cycles keep the order of the list, and an empty list is left out of the output.
struct ShockFreeze {
    std::vector<CycleConfig> Cycles;

    static constexpr auto Fields() { return std::tuple{Field(&ShockFreeze::Cycles, "cycles").OmitEmpty()}; }
};

// The numbers are set by hand and leave out 1. Soft is also the upper bound declared for
// cooling_mode, so a mode above 2 needs that bound raised.
enum class CoolingMode { Default = 0, Soft = 2 };

/// What the presence sensor does.
enum class PIRMode {
    Off = 0,
    /// Fans and cooling stop and the light is on while someone is there.
    StopWhilePresent = 1,
    LikeDoor = 2,
};

/// Cooling, storage climate and defrost. Temperatures are in °C; intensities, speeds and duty cycles in percent.
struct StorageProgram {
    static constexpr std::string_view Kind = "storage";

    std::string Name;
    std::string Comments;
    /// "K", "CK", "QXUV", "TK", "DC", "SF" or "QXDA"
    std::string Type;
    bool AccessibleInManualMode = true;
    bool AccessibleInAutoMode = true;
    bool AllowBoostCooling = true;
    bool AllowWorkMode = true;
    // The type needs its dtos:: because the member has the same name: unqualified, the name would
    // change its meaning within the class, which C++ does not allow. CoolingMode, Defrost and
    // PIRMode below are written this way for the same reason.
    dtos::Setpoints Setpoints{.T = 22, .H = 82};
    bool UVLight = true;

    dtos::CoolingMode CoolingMode = dtos::CoolingMode::Default;
    // Start and stop as differences from the set point: at 22 °C, cooling starts at 22 and stops
    // at 20. The gap keeps it from switching on and off around a single value.
    StartStop Hysteresis{0, -2};
    int DelayStartCompressor = 240;  // seconds
    float SoftCoolingFanHighSpeedBelow = -2;
    // Minutes, whereas the start delay above is in seconds: its 240 would be 4 here.
    int MinTimeCompressor = 0;  // minutes
    // Bounded as a difference, -30 to 30, and not as a temperature, unlike SuctionSwitchTemp
    // below.
    float SafeStartThreshold = 5;
    int SafeStartDutyCycle = 100;
    double SuctionSwitchTemp = -10;
    MinMax FanSpeedIdle{50, 100};
    int FanSpeedCooling = 100;
    int BlastFan = 0;

    bool EnableDehumidification = false;
    // At a humidity set point of 82, drying starts at 84 and stops at 80.
    StartStop HysteresisDehumidification{2, -2};
    bool EnableHumidification = false;
    // At a set point of 82, humidifying starts at 77 and stops at 82. The start points, 77 here
    // and 84 for drying, lie apart; moving them together would let the two work against each
    // other.
    StartStop HysteresisHumidification{-5, 0};
    /// The proofing program whose steam settings are used.
    std::string SteamSettingsProgram;

    dtos::Defrost Defrost;
    // 2:00, 8:00, 14:00 and 20:00, six hours apart.
    std::vector<std::int64_t> DefrostSchedule{7200, 28800, 50400, 72000};  // seconds after midnight
    // Three days; the range ends at 168 hours, which is a week.
    int DefrostSkipMaxHours = 72;
    double DefrostSkipIceThreshold = 30;  // percent

    int FloorHeatIntensity = 50;
    int DoorFrameHeat = 50;
    bool SubFloorHeat = true;

    int DoorLightOnTime = 30;      // seconds
    int DoorBeepAfter = 120;       // seconds
    int FreezerDelayStop = 120;    // seconds
    int FreezerMaxStopTime = 600;  // seconds
    // Degrees above the set point, 0 to 30, and not a temperature: with a set point of -18 °C, 10
    // puts the limit at -8 °C.
    double FreezerMaxOverSetpoint = 10;
    dtos::PIRMode PIRMode = dtos::PIRMode::Off;
    int PIRMaxStopTime = 600;  // seconds
    // Counted from the set point, in the same way as FreezerMaxOverSetpoint.
    double PIRMaxOverSetpoint = 10;
    bool AirCurtainActive = true;
    MinMax AirCurtainFanSpeed{25, 100};
    bool AirCurtainStopDuringDefrost = true;

    // The outer braces open the ShockFreeze, the next pair its list, and the innermost one
    // CycleConfig. A program therefore starts with one timed cycle of 900 seconds, a quarter of an
    // hour, and ProbeT stays 0 because the mode is "time". The named members have to follow their
    // order of declaration, or the code does not compile.
    ShockFreeze SF{{{.Name = "Default", .T = -35, .CycleTime = 900, .FanSpeed = 100, .Mode = "time"}}};

    double DualAirHoldTemp = -5;
    MinMax DualAirHoldFanRange{10, 30};
    double DualAirHoldFanFactor = 5;
    // The declared range also admits 0, which stands for the gentle default.
    int DualAirPIDHeat = 5;  // gain, 1 to 10
    // Its key is dual_air_heat_fan_speed2, which does not follow the member's name; search for the
    // key when tracing a stored value.
    MinMax DualAirHeatFanSpeed{10, 40};
    int DualAirIdleFanDutyCycle = 0;
    int DualAirEvFanDelayStop = 30;  // seconds

    /// Makes it a new program for this cabinet.
    void Default(const ProgramDefaults& defaults);
    /// Converts what older files hold.
    void Update();
    /// Replaces references to programs that are gone.
    void Check(const ProgramDefaults& defaults);

    // A field with Toml() has a second key for the file: type in JSON is type_v2 in TOML. Files
    // already stored depend on these keys, so a member can be renamed freely but its keys cannot.
    // Nested records such as the defrost have no range here, because their limits stand in their
    // own Fields(). The upper bounds of cooling_mode and pir_mode are plain numbers and have to
    // follow their enums.
    static constexpr auto Fields() {
        using Self = StorageProgram;
        return std::tuple{
            Field(&Self::Name, "name"),
            Field(&Self::Comments, "comments"),
            Field(&Self::Type, "type").Toml("type_v2"),
            Field(&Self::AccessibleInManualMode, "accessible_in_manual_mode").Toml("accessible_in_manual_mode_v2"),
            Field(&Self::AccessibleInAutoMode, "accessible_in_auto_mode").Toml("accessible_in_auto_mode_v2"),
            Field(&Self::AllowBoostCooling, "allow_boost_cooling").Toml("allow_boost_cooling_v2"),
            Field(&Self::AllowWorkMode, "allow_work_mode").Toml("allow_work_mode_v2"),
            Field(&Self::Setpoints, "setpoints"),
            Field(&Self::UVLight, "uv_light"),
            Field(&Self::CoolingMode, "cooling_mode").Range(0, 2),
            Field(&Self::Hysteresis, "hysteresis"),
            Field(&Self::DelayStartCompressor, "delay_start_compressor").Range(0, 1800),
            Field(&Self::SoftCoolingFanHighSpeedBelow, "soft_cooling_fan_high_speed_below").Range(ranges::Temperature),
            Field(&Self::MinTimeCompressor, "min_time_compressor").Range(0, 60),
            Field(&Self::SafeStartThreshold, "safe_start_threshold").Range(ranges::Difference),
            Field(&Self::SafeStartDutyCycle, "safe_start_duty_cycle").Range(ranges::Percent),
            Field(&Self::SuctionSwitchTemp, "suction_switch_temp").Range(ranges::Temperature),
            Field(&Self::FanSpeedIdle, "fan_speed_idle"),
            Field(&Self::FanSpeedCooling, "fan_speed_cooling").Range(ranges::Percent),
            Field(&Self::BlastFan, "blast_fan").Range(ranges::Percent),
            Field(&Self::EnableDehumidification, "enable_dehumidification"),
            Field(&Self::HysteresisDehumidification, "hysteresis_dehumidification"),
            Field(&Self::EnableHumidification, "enable_humidification"),
            Field(&Self::HysteresisHumidification, "hysteresis_humidification"),
            Field(&Self::SteamSettingsProgram, "steam_settings_program"),
            Field(&Self::Defrost, "defrost"),
            Field(&Self::DefrostSchedule, "defrost_schedule").Range(ranges::TimeOfDay).Toml("defrost_schedule_v2"),
            Field(&Self::DefrostSkipMaxHours, "defrost_skip_max_hours").Range(0, 168),
            Field(&Self::DefrostSkipIceThreshold, "defrost_skip_ice_threshold").Range(ranges::Percent),
            Field(&Self::FloorHeatIntensity, "floor_heat_intensity").Range(ranges::Percent),
            Field(&Self::DoorFrameHeat, "door_frame_heat").Range(ranges::Percent),
            Field(&Self::SubFloorHeat, "sub_floor_heat"),
            Field(&Self::DoorLightOnTime, "door_light_on_time").Range(0, 3600),
            Field(&Self::DoorBeepAfter, "door_beep_after").Range(0, 3600),
            Field(&Self::FreezerDelayStop, "freezer_delay_stop").Range(0, 3600),
            Field(&Self::FreezerMaxStopTime, "freezer_max_stop_time").Range(0, 3600),
            Field(&Self::FreezerMaxOverSetpoint, "freezer_max_over_setpoint").Range(0, 30),
            Field(&Self::PIRMode, "pir_mode").Range(0, 2),
            Field(&Self::PIRMaxStopTime, "pir_max_stop_time").Range(0, 3600),
            Field(&Self::PIRMaxOverSetpoint, "pir_max_over_setpoint").Range(0, 30),
            Field(&Self::AirCurtainActive, "air_curtain_active"),
            Field(&Self::AirCurtainFanSpeed, "air_curtain_fan_speed"),
            Field(&Self::AirCurtainStopDuringDefrost, "air_curtain_stop_during_defrost"),
            Field(&Self::SF, "sf").OmitEmpty(),
            Field(&Self::DualAirHoldTemp, "dual_air_hold_temp").Range(ranges::Temperature),
            Field(&Self::DualAirHoldFanRange, "dual_air_hold_fan_range"),
            Field(&Self::DualAirHoldFanFactor, "dual_air_hold_fan_factor").Range(0, 100),
            Field(&Self::DualAirPIDHeat, "dual_air_pid_heat").Range(ranges::Gain),
            Field(&Self::DualAirHeatFanSpeed, "dual_air_heat_fan_speed2"),
            Field(&Self::DualAirIdleFanDutyCycle, "dual_air_idle_fan_duty_cycle").Range(ranges::Percent),
            Field(&Self::DualAirEvFanDelayStop, "dual_air_ev_fan_delay_stop").Range(0, 3600)};
    }
};

}  // namespace morva::dtos
