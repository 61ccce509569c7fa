/*
 * Turns an alarm code into its name by searching a fixed table from the top, and writes out the
 * number when the table has no row for it.
 */
#include "sm/alarm/code.h"

#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace morva::sm::alarm {

std::string String(Code code) {
    using enum Code;
    // Each enumerator needs a row here: one without it still compiles but shows up as a bare
    // number. The order of the rows does not affect the result, since each code occurs once. The
    // names are views of string literals, so the table lasts as long as the program and allocates
    // nothing.
    static constexpr std::pair<Code, std::string_view> names[]{
        {PowerFailure, "PowerFailure"},
        {PhaseFault, "PhaseFault"},
        {MaxSteamAmpere, "MaxSteamAmpere"},
        {WaterSupplySteamSystem, "WaterSupplySteamSystem"},
        {SteamSystemTooWeak, "SteamSystemTooWeak"},
        {EmptyingValveLeaking, "EmptyingValveLeaking"},
        {EmptyingFailure, "EmptyingFailure"},
        {CoolingFailure, "CoolingFailure"},
        {CompressorDoesNotStart, "CompressorDoesNotStart"},
        {LPCSwitchFailure, "LPCSwitchFailure"},
        {CompressorPumpDownFailure, "CompressorPumpDownFailure"},
        {HighPressure, "HighPressure"},
        {CompressorSafetyCircuit, "CompressorSafetyCircuit"},
        {ValveClosed, "ValveClosed"},
        {ValveOpen, "ValveOpen"},
        {HeatFailure, "HeatFailure"},
        {RoomHeatOverheating, "RoomHeatOverheating"},
        {SubFloorHeatingPowerLoss, "SubFloorHeatingPowerLoss"},
        {RoomOverheating, "RoomOverheating"},
        {RoomTemperatureSensorFault, "RoomTemperatureSensorFault"},
        {EvaporatorSensorFault, "EvaporatorSensorFault"},
        {HumiditySensorFault, "HumiditySensorFault"},
        {DefrostDurationTooLong, "DefrostDurationTooLong"},
        {DefrostFault, "DefrostFault"},
        {DefrostSafetyCircuit, "DefrostSafetyCircuit"},
        {DoorIsOpen, "DoorIsOpen"},
        {EmergencyCoolingActivated, "EmergencyCoolingActivated"},
        {DatabusErrorQuodra, "DatabusErrorQuodra"},
        {QuodraVersionMismatch, "QuodraVersionMismatch"},
        {UVOperationTimeExceeded, "UVOperationTimeExceeded"},
        {RestartAlarm, "RestartAlarm"},
        {DatabaseCorruptAlarm, "DatabaseCorruptAlarm"},
        {AutoProgramFaulted, "AutoProgramFaulted"},
        {AutoProgramMissing, "AutoProgramMissing"},
        {StorageProgramMissing, "StorageProgramMissing"},
        {ProofingProgramMissing, "ProofingProgramMissing"},
        {AutoProgramInvalid, "AutoProgramInvalid"},
        {StorageProgramInvalid, "StorageProgramInvalid"},
        {ProofingProgramInvalid, "ProofingProgramInvalid"},
        {Test1, "Test1"},
        {Test2, "Test2"},
        {WatchdogNotMaintained, "WatchdogNotMaintained"},
        {AUXAlarm1, "AUXAlarm1"},
        {AUXAlarm2, "AUXAlarm2"},
        {AUXAlarm3, "AUXAlarm3"},
        {AUXAlarm4, "AUXAlarm4"},
    };
    for (const auto& [known, name] : names) {
        // The name is copied into a string of the caller's own.
        if (known == code) return std::string(name);
    }
    // Reached by values without an enumerator, which the enum can hold because its underlying type
    // is fixed: 2 read from a file becomes "Code(2)". The cast is needed because fmt does not
    // format a scoped enum by itself.
    return fmt::format("Code({})", static_cast<int>(code));
}

}  // namespace morva::sm::alarm
