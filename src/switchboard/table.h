#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "dtos/equipment.h"
#include "dtos/general.h"
#include "dtos/stats.h"
#include "dtos/status.h"
#include "switchboard/value.h"
#include "utils/result.h"

namespace morva::switchboard {

inline constexpr int MaxEvaporators = 8;

/// The evaporators that the configuration names, held to as many as the table has.
inline int EvaporatorCount(const dtos::GeneralConfig& config) {
    return std::clamp(config.General.EvaporatorCount, 0, MaxEvaporators);
}

/// What "set.MODE" holds.
inline constexpr int ModeAuto = 0;
inline constexpr int ModeStorage = 1;
inline constexpr int ModeProofing = 2;
inline constexpr int ModeOff = 4;

/// "cur.co2_sensor" while the sensor gives no reading.
inline constexpr double NoCO2 = -1;

struct Evaporator {
    /// Numbered from 1.
    Evaporator(Registry& registry, int number);

    Value Temp;
    Output Heating;
    Value IceBuildupScore;
    bool UseHeatAsRoomAirHeat = false;
};

/// The one table of the cabinet's readings, outputs, set points and indications. The bus wiring writes the readings and
/// the control engine the outputs; the table itself knows neither. Owned by the dispatcher.
class TheData {
    Registry registry;

public:
    /// By interface id, as the browsers get them.
    using Snapshot = std::map<std::string, dtos::Value>;

    /// Every value is 0 and unmapped.
    TheData();

    /// Carries every change.
    pubsub::PubSub<Event>& Hub() { return registry.Hub; }

    /// Whether the readings can be acted on: a module has come online, or the climate is simulated.
    bool Valid() const { return valid; }
    void SetValid(bool isValid);

    /// Null when no value has that mapping id.
    const Value* LookupMapId(std::string_view mapId) const;
    /// The same for a value that a channel may write: null for an output, which is the control engine's.
    Value* LookupInput(std::string_view mapId) const;

    /// Whether the table has a value of that interface id.
    bool Has(std::string_view hmiId) const;
    /// Null for an id that the table does not have; an output is no value to set, and is null too.
    Value* Find(std::string_view hmiId);
    bool IsOutput(std::string_view hmiId) const;
    /// Stores exactly `x`, whatever the value's minimum. True if that changed it. An output is refused.
    Result<bool> SetById(std::string_view hmiId, double x);

    /// The right to switch the outputs. The control engine takes it for its commit, and nothing else in the program
    /// may: a test takes it where it stands in for the commit.
    OutputWriter TakeOutputWriter() { return {}; }

    /// A diagnostic value beside the table, such as a channel's raw reading. It is made on first use.
    void SetSpecial(const std::string& name, double x);

    Snapshot All() const;
    /// What has changed since the last call that cleared the marks.
    Snapshot GetDirty(bool clear);

    /// The set points and system values, which outlast a restart.
    std::map<std::string, double> ToMap() const;
    /// Takes saved values without any event: only those that ToMap saves, and the room's climate while it is
    /// simulated; others are skipped. The write gate checks what they mean once the engine starts.
    void FromMap(const std::map<std::string, double>& saved);

    /// Takes note of what is wired, of the analogue outputs' minimums and of the heaters that also heat the room.
    void ApplyMappings(std::span<const dtos::EquipmentMapping> mappings);
    /// An unwired safety contact reads 1 and anything else that is not wired 0.
    void DefaultUnmapped(std::span<const dtos::EquipmentMapping> mappings);
    /// Outputs off and contacts healthy, whatever was saved.
    void WriteStartValues();

    /// The first NumEvaps of Evaporators.
    std::span<Evaporator> FittedEvaporators() { return std::span(Evaporators).first(NumEvaps); }
    std::span<const Evaporator> FittedEvaporators() const { return std::span(Evaporators).first(NumEvaps); }

    // Room climate

    Value T{registry, "cur.T", "ROOM_TEMPERATURE", Value::Unit::Celsius};
    /// For display: follows HReal, but falls slowly.
    Value H{registry, "cur.H", "HYGROMETER"};
    Value HReal{registry, "cur.H_real"};
    /// In ppm, or NoCO2.
    Value CO2Sensor{registry, "cur.co2_sensor"};
    Value Fixed5V{registry, "cur.5v", "5V_FOR_HYGROMETER"};

    // Contacts. The safety contacts read 1 while all is well.

    Value DoorClosed{registry, "cur.door_switch", "DOOR_SWITCH"};
    Value EmergencyStop{registry, "cur.emergency_stop", "EMERGENCY_STOP"};
    Value PhaseFaultRelay{registry, "cur.phase_fault", "FUSE_PHASE_FAULT_RELAY"};
    Value RoomHeatOverheating{registry, "cur.room_heat_overheating", "HEAT_SYSTEM_OVER_HEATING"};
    Value DefrostSafetyCircuitOk{registry, "cur.defrost_safety_circuit_ok", "DEFROST_SAFETY_CIRCUIT_OK"};
    Value UVLightActivated{registry, "cur.uv_light_activated", "UV_LIGHT_ACTIVATED"};
    Value PIRSensor{registry, "cur.pir_sensor", "PIR_SENSOR"};
    Value AuxInput1{registry, "cur.aux_input_1", "AUX_INPUT_1"};
    Value AuxInput2{registry, "cur.aux_input_2", "AUX_INPUT_2"};
    Value AuxInput3{registry, "cur.aux_input_3", "AUX_INPUT_3"};
    Value AuxInput4{registry, "cur.aux_input_4", "AUX_INPUT_4"};

    // Fans

    Output FanRegulated{registry, "cur.fan_speed", "FAN_REGULATED"};
    Output DualAirFanSpeed{registry, "cur.dual_air_fan_speed", "DUAL_AIR_FAN_REGULATED"};
    Output FanFixedSpeed{registry, "cur.fan_fixed_speed", "FAN_FIXED_SPEED"};
    Output AirCurtainFanSpeed{registry, "cur.air_curtain_fan_speed", "AIR_CURTAIN_FAN_SPEED"};

    // Cooling and defrost

    Output CoolingOn{registry, "cur.cooling_on", "COOLING_PUMP_DOWN_SIGNAL"};
    struct CoolingCircuit {
        Registry& In;
        /// Follows CoolingOn while it is not wired.
        Value CompressorOn{In, "cur.comp_on", "COMPRESSOR_IN_OPERATION"};
        Value LowPressure{In, "cur.low_press", "LOW_PRESSURE_SWITCH"};
        Value HighPressureAlarm{In, "cur.high_press", "HIGH_PRESSURE_ALARM"};
        /// Despite its name, 1 means tripped.
        Value CompressorSafetyCircuitOk{In, "cur.compressor_safety_circuit_ok", "COMPRESSOR_SAFETY_CIRCUIT_OK"};
        Output SwitchSuctionLine{In, "cur.switch_suction_line", "SWITCH_SUCTION_LINE"};
    } Cooling{registry};
    std::array<Evaporator, MaxEvaporators> Evaporators{{{registry, 1},
                                                        {registry, 2},
                                                        {registry, 3},
                                                        {registry, 4},
                                                        {registry, 5},
                                                        {registry, 6},
                                                        {registry, 7},
                                                        {registry, 8}}};
    Output DefrostActive{registry, "cur.defrost_active", "DEFROST_ACTIVE"};
    Value IceBuildupScore{registry, "cur.ice_buildup_score", "ICE_BUILDUP_ESTIMATE"};
    Value IceSkipSafe{registry, "cur.ice_skip_safe", "ICE_SKIP_SAFE"};
    Value NextDefrostTime{registry, "cur.next_defrost_time"};
    Output DrainHeatSignal{registry, "cur.drain_heat_signal", "DRAIN_HEAT_SIGNAL"};
    Output DripTrayHeatSignal{registry, "cur.drip_tray_heat_signal", "DRIP_TRAY_HEAT_SIGNAL"};

    struct ShockFreeze {
        Registry& In;
        /// The core temperature, or NoValue.
        Value Probe{In, "cur.sf_probe", "SF_PROBE"};
        Output BlastFan{In, "cur.sf_blast_fan", "SF_BLAST_FAN"};
        Output BlastFanFixed{In, "cur.sf_blast_fan_fixed_speed", "SF_BLAST_FAN_FIXED_SPEED"};
        /// -1 for none.
        Value SelectedCycle{In, "set.sf_selected_cycle"};
        Value CycleEndTime{In, "sys.sf_cycle_end_time"};
        Value CycleTotalTime{In, "sys.sf_cycle_total_time"};
        Value ProbeStart{In, "sys.sf_probe_start"};
        Value BlastCycleBlocked{In, "sys.sf_blast_cycle_blocked"};
        Value CycleComplete{In, "cur.sf_cycle_complete", "SF_CYCLE_COMPLETE"};
    } SF{registry};

    // Heaters

    Output HeatOn{registry, "cur.heat_on", "AIR_HEATING_ELEMENTS"};
    Output DoorFrameHeatOn{registry, "cur.door_heat", "DOOR_FRAME_HEAT"};
    Output FloorHeatOn{registry, "cur.floor_heat", "FLOOR_HEATING"};
    Output SubFloorHeatOn{registry, "cur.sub_floor_heat", "SUB_FLOOR_HEATING"};

    // Steam

    Output SteamOn{registry, "cur.steam_on", "STEAM_RODS_IN_STEAM_POT"};
    Value SteampotAmps{registry, "cur.steampot_amps", "CURRENT_MEASUREMENT_COIL"};
    Output SteamWaterInOn{registry, "cur.water_inlet", "WATER_VALVE_STEAM_POT"};
    Output SteamWaterOutOn{registry, "cur.water_drain", "DRAIN_VALVE_STEAM_POT"};
    Value WaterLevelSensor{registry, "cur.level_sensor", "LEVEL_SENSOR_STEAM_POT"};
    Output SteamExternal{registry, "cur.steam_external", "STEAM_EXTERNAL_SIGNAL"};
    Output YeltSteamSignal{registry, "cur.yelt_steam_signal", "YELT_STEAM_SIGNAL"};
    Output YeltEmptying{registry, "cur.yelt_emptying_valve", "YELT_EMPTYING_VALVE"};

    // Other outputs

    Output UVLight{registry, "cur.uv_light", "UV_LIGHT"};
    Output ExternalAlarm{registry, "cur.external_alarm", "EXTERNAL_ALARM_SIGNAL"};
    Output OvenOn{registry, "cur.oven_on", "OVEN_ON"};
    Output TimerExpired{registry, "cur.timer_expired", "TIMER_EXPIRED"};
    Value AuxTimer1{registry, "cur.aux_timer_1", "AUX_TIMER_1"};
    Value AuxTimer2{registry, "cur.aux_timer_2", "AUX_TIMER_2"};
    Value AuxTimer3{registry, "cur.aux_timer_3", "AUX_TIMER_3"};
    Value AuxTimer4{registry, "cur.aux_timer_4", "AUX_TIMER_4"};

    struct SetpointValues {
        Registry& In;
        Value Mode{In, "set.MODE"};
        Value Lights{In, "set.LIGHT", "ROOM_LIGHT"};
        /// The running program fixes the set points.
        Value Fixed{In, "set.FIXED"};
        struct ProofingValues {
            Registry& In;
            Value AllowHeatBoost{In, "set.allow_heat_boost"};
            Value HeatBoost{In, "set.heat_boost"};
            Value TSet{In, "set.proofing.T", {}, Value::Unit::Celsius};
            Value HSet{In, "set.proofing.H"};
        } Proofing{In};
        struct StorageValues {
            Registry& In;
            Value AllowTurboCool{In, "set.allow_turbo_cool"};
            Value TurboCool{In, "set.turbo_cool"};
            Value TSet{In, "set.storage.T", {}, Value::Unit::Celsius};
            Value HSet{In, "set.storage.H"};
        } Storage{In};
        struct SystemValues {
            Registry& In;
            Value ScreenBrightness{In, "sys.Brightness"};
        } System{In};
    } Setpoints{registry};

    // Indications

    Value CoolingPause{registry, "sys.cooling_pause"};
    Value SteamPause{registry, "sys.steam_pause"};
    Value Dehumidify{registry, "sys.dehumidify"};
    Value HasActiveDefrost{registry, "sys.has_active_defrost"};
    /// -1 for none, like the next.
    Value FanSpeedOverride{registry, "sys.fan_speed_override"};
    Value AirCurtainFanSpeedOverride{registry, "sys.air_curtain_fan_speed_override"};
    Value EvapHeatAsRoomAirHeat{registry, "sys.evap_heat_as_room_air_heat"};
    Value CommsError{registry, "sys.comms_error"};
    Value CPUTemp{registry, "sys.CPUT"};
    Value CPUSpeed{registry, "sys.CPUSpeed"};
    Value Simulate{registry, "sys.simulate"};
    Value EffectiveTSet{registry, "sys.eff_tset"};
    Value EffectiveHSet{registry, "sys.eff_hset"};
    Value EffectiveFloorHeatIntensity{registry, "sys.eff_floor_heat_intensity"};
    Value AmpsSetpoint{registry, "sys.amps_setpoint"};
    Value SteampotInitialized{registry, "sys.steampot_initialized"};
    Value USBDetected{registry, "sys.usb_detected"};
    Value PendingAlarm{registry, "sys.pending_alarm"};
    Value StoppedByDoor{registry, "sys.stopped_by_door"};
    Value CoolingInMinTime{registry, "sys.cooling_in_min_time"};
    Value CoolingInhibited{registry, "sys.cooling_inhibited"};

    dtos::Stats Counters;
    /// The control loop is running.
    bool StateMachineStable = false;
    std::string LastModeChangeBy;
    /// From the general configuration, held to 0..MaxEvaporators.
    int NumEvaps = 0;
    bool IsFreezer = false;

private:
    void markMapped(std::span<const dtos::EquipmentMapping> mappings);
    void applyMinimums(std::span<const dtos::EquipmentMapping> mappings);
    void updateEvapHeatAsRoomAirHeat(std::span<const dtos::EquipmentMapping> mappings);
    static dtos::Value describe(const Value& value);
    static bool outlastsRestart(std::string_view hmiId, const Value& value);

    /// The registry without the special values, which no client may set and which are never saved.
    const Registry::Index tableIds = registry.ByHmiId;
    std::map<std::string, Value> specials;
    bool valid = false;
};

}  // namespace morva::switchboard
