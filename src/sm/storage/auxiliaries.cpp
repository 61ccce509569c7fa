#include "sm/storage/auxiliaries.h"

#include <algorithm>

#include "utils/log.h"

namespace morva::sm::storage {

void FreezerRule::Visit(double dt, Visitor& visitor) {
    const dtos::StorageProgram& program = *climate.Program;
    if (climate.Step < Step::Defrost && (climate.Traits.FreezerLogic || climate.Data.IsFreezer)) {
        if (climate.Data.PIRSensor.IsMapped() && program.PIRMode != dtos::PIRMode::Off) {
            visitor.RunFreezer = runsByPresence(dt);
        } else {
            followDoor(visitor);
        }
    }
    // No cabinet stops its compressor for a short look inside.
    const double grace = std::max<double>(60.0 * program.MinTimeCompressor, program.FreezerDelayStop);
    if (climate.Devices.Door.OpenTime() < grace) visitor.RunFreezer = true;
}

bool FreezerRule::runsByPresence(double dt) {
    const dtos::StorageProgram& program = *climate.Program;
    const bool present = climate.Data.PIRSensor.GetBool();
    presenceSeconds = present ? presenceSeconds + dt : 0;
    if (!present) return true;
    if (program.PIRMode != dtos::PIRMode::StopWhilePresent) return program.PIRMode != dtos::PIRMode::LikeDoor;

    const bool stoppedTooLong = program.PIRMaxStopTime != 0 && presenceSeconds >= program.PIRMaxStopTime;
    return stoppedTooLong || climate.RoomTemp() >= climate.TSet + program.PIRMaxOverSetpoint;
}

void FreezerRule::followDoor(Visitor& visitor) {
    const dtos::StorageProgram& program = *climate.Program;
    if (!climate.DoorOpen()) {
        forcedToRun = false;
    } else if (forcedToRun) {
        visitor.RunFreezer = true;
    } else if (climate.RoomTemp() >= climate.TSet + program.FreezerMaxOverSetpoint) {
        forceRun("over setpoint");
    } else {
        const double stoppedFor = climate.Devices.Door.OpenTime() - program.FreezerDelayStop;
        visitor.RunFreezer = stoppedFor < 0;
        if (stoppedFor >= program.FreezerMaxStopTime) forceRun("max stop time exceeded");
    }
}

void FreezerRule::forceRun(std::string_view reason) {
    forcedToRun = true;
    Logf("[storage] WARNING: Force run freezer due to {}", reason);
}

void SafetyInputs::Visit(double dt) {
    constexpr double highPressureDelay = 5;

    const switchboard::TheData& data = context.Data;
    if (const auto& tripped = data.Cooling.CompressorSafetyCircuitOk; tripped.IsMapped()) {
        context.SetAlarm(alarm::Code::CompressorSafetyCircuit, tripped.GetBool());
    }

    // This circuit is live only while a heater is.
    const auto heats = [](const switchboard::Evaporator& evaporator) { return evaporator.Heating.GetBool(); };
    if (data.DefrostSafetyCircuitOk.IsMapped() && std::ranges::any_of(data.FittedEvaporators(), heats)) {
        context.SetAlarm(alarm::Code::DefrostSafetyCircuit, !data.DefrostSafetyCircuitOk.GetBool());
    }

    if (data.Cooling.HighPressureAlarm.IsMapped() && data.Cooling.HighPressureAlarm.GetBool()) {
        highPressureSeconds += dt;
        if (highPressureSeconds >= highPressureDelay) context.Alarms.Set(alarm::Code::HighPressure);
    } else {
        highPressureSeconds = 0;
        context.Alarms.Clear(alarm::Code::HighPressure);
    }
}

SubFloorHeating::SubFloorHeating(const Path& dataDir) : marker(dataDir / ".subfloor_heating_on") {}

void SubFloorHeating::Visit(double dt, Visitor& visitor) {
    constexpr double startSeconds = 120;
    constexpr double provenSeconds = 130;

    seconds += dt;
    if (seconds < startSeconds) return;
    visitor.SubFloorHeat = true;
    setMarker(seconds < provenSeconds);
}

void SubFloorHeating::Reset() {
    seconds = 0;
    setMarker(false);
}

// The marker is a hint for the service engineer, and no reason to hold the heating back.
void SubFloorHeating::setMarker(bool present) {
    if (std::exchange(marked, present) == present) return;
    std::ignore = present ? utils::WriteViaTemp(marker, 0644, "") : utils::RemoveFile(marker);
}

}  // namespace morva::sm::storage
