#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "sm/aircycle/aircycle.h"
#include "sm/devices/devices.h"
#include "sm/devices/fans.h"
#include "sm/shared/mode_controller.h"
#include "sm/storage/compressor.h"
#include "sm/storage/fan.h"
#include "sm/storage/slot_values.h"

namespace morva::sm::storage {

enum class Step {
    Monitor,
    StartCooling,
    Cooling,
    Defrost,
    Humidify,
    Dehumidify,
    PreBlastCycle,
    BlastCycle,
    PostBlastCycle,
};

std::string_view String(Step step);

constexpr bool IsBlast(Step step) {
    return step >= Step::PreBlastCycle;
}

/// What a type of cabinet has or lacks.
struct Traits {
    /// It can humidify or dehumidify.
    bool Humidity = false;
    /// It goes on cooling, within limits, while the door is open.
    bool FreezerLogic = false;
    bool UVLight = false;
    bool FloorHeat = false;
    /// Its compressor needs a safe start on warm evaporators.
    bool DC = false;
    /// It defrosts only on the operator's command.
    bool NoAutoDefrost = false;
    /// The fan's idle speed is not learned.
    bool NoBestFitFanSpeed = false;
};

/// What the parts of one storage controller work on together: the programs and set points in force, the step, and the
/// equipment that they take turns to drive. Owned by the dispatcher.
struct Climate {
    Climate(const sm::Context& context, sm::Devices& devices, const StorageOptions& options);

    double RoomTemp() const { return Data.T.Get(); }
    /// The coldest of the fitted evaporators; empty without any.
    std::optional<double> LowestEvapTemp() const;
    bool DoorOpen() const { return !Data.DoorClosed.GetBool(); }
    /// The room has warmed up so far above `setpoint` that a cooling run is to begin.
    bool WantsCooling(double setpoint) const {
        return !CoolingSuspended && RoomTemp() >= setpoint + Program->Hysteresis.Start;
    }
    /// Where a cooling run for `setpoint` ends.
    double StopTemp(double setpoint) const { return setpoint + Program->Hysteresis.Stop; }
    bool HasHumidityControl() const {
        return Traits.Humidity && (Program->EnableHumidification || Program->EnableDehumidification);
    }
    void AddEvent(std::string_view type, std::string_view details = {}) const { Context.Main.AddEvent(type, details); }
    void RunAirCycle(double dt, Visitor& visitor) { Air.Visit(dt, TSet, HSet, visitor); }

    const sm::Context& Context;
    switchboard::TheData& Data;
    sm::Devices& Devices;
    SlotValues Saved;

    /// Never null.
    std::shared_ptr<const dtos::StorageProgram> Program;
    /// The proofing program that lends its steam settings; null without humidity control.
    std::shared_ptr<const dtos::ProofingProgram> HumidityProgram;
    storage::Traits Traits;
    double TSet = 0;
    double HSet = 0;
    bool CoolingSuspended = false;
    storage::Step Step = storage::Step::Monitor;

    storage::Compressor Compressor;
    FanController Fan;
    /// Present with a humidity program.
    std::optional<devices::Fan> HumidityFan;
    aircycle::Controller Air;
};

}  // namespace morva::sm::storage
