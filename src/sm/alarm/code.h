/*
 * Fixes the number of each alarm and declares the function that turns a code into text for people
 * to read.
 */
#pragma once

#include <cstdint>
#include <string>

namespace morva::sm::alarm {

/// Files, browsers and the Modbus slave know an alarm by its number.
enum class Code : std::uint16_t {
    // Each value is written out, so that inserting or moving an enumerator shifts no other. A
    // number that has been in use must keep its meaning, or alarms saved earlier would come back
    // as different ones.
    PowerFailure = 1,
    PhaseFault = 3,
    MaxSteamAmpere = 10,
    WaterSupplySteamSystem = 13,
    SteamSystemTooWeak = 14,
    EmptyingValveLeaking = 16,
    EmptyingFailure = 18,
    CoolingFailure = 20,
    CompressorDoesNotStart = 22,
    LPCSwitchFailure = 23,
    CompressorPumpDownFailure = 24,
    HighPressure = 25,
    CompressorSafetyCircuit = 27,
    ValveClosed = 28,
    ValveOpen = 29,
    HeatFailure = 30,
    RoomHeatOverheating = 33,
    SubFloorHeatingPowerLoss = 34,
    RoomOverheating = 35,
    RoomTemperatureSensorFault = 40,
    EvaporatorSensorFault = 42,
    HumiditySensorFault = 46,
    DefrostDurationTooLong = 50,
    DefrostFault = 51,
    DefrostSafetyCircuit = 53,
    DoorIsOpen = 60,
    EmergencyCoolingActivated = 62,
    DatabusErrorQuodra = 101,
    QuodraVersionMismatch = 102,
    UVOperationTimeExceeded = 103,
    // From 900 on the values need more than one byte, up to 1204 for the last, so the underlying
    // type cannot be narrowed to eight bits.
    RestartAlarm = 900,
    DatabaseCorruptAlarm = 901,
    AutoProgramFaulted = 902,
    AutoProgramMissing = 903,
    StorageProgramMissing = 904,
    ProofingProgramMissing = 905,
    AutoProgramInvalid = 906,
    StorageProgramInvalid = 907,
    ProofingProgramInvalid = 908,
    Test1 = 909,
    Test2 = 910,
    WatchdogNotMaintained = 921,
    AUXAlarm1 = 1201,
    AUXAlarm2 = 1202,
    AUXAlarm3 = 1203,
    AUXAlarm4 = 1204,
};

/// "DoorIsOpen", or "Code(5)" for a number without a name.
std::string String(Code code);

}  // namespace morva::sm::alarm
