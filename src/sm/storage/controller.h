#pragma once

#include <memory>

#include "sm/devices/steam_generators.h"
#include "sm/storage/auxiliaries.h"
#include "sm/storage/climate.h"
#include "sm/storage/defrost/engine.h"
#include "sm/storage/variants/variant.h"

namespace morva::sm::storage {

/// Holds the cabinet at the climate of one storage program, in manual storage or in a cold phase of the automatic
/// program. Owned by the dispatcher.
class Controller final : public StorageController {
public:
    /// Takes its programs and configures the devices.
    Controller(const Context& context, Devices& devices, defrost::Experience& experience,
               const StorageOptions& options);

    void Entering() override;
    void Leaving() override;
    void ReplaceConfig(const Program& old, const Program& next) override;
    void ResetPID() override { climate.Air.ResetPIDs(); }
    void Setpoints(double t, double h) override;
    void Visit(double dt, Visitor& visitor) override;
    Result<> Command(std::string_view text) override;

    bool HasHumidityControl() const override { return climate.HasHumidityControl(); }
    void LimitedDefrost() override { defrost.Limit(); }
    void SuspendCooling(bool suspend) override { climate.CoolingSuspended = suspend; }
    bool IsCoolingSuspended() const override { return climate.CoolingSuspended; }

private:
    void replaceProgram(std::shared_ptr<const dtos::StorageProgram> next);
    void applyProgram();
    void setHumidityProgram(std::shared_ptr<const dtos::ProofingProgram> program);
    void configureDevices();
    void configureCooler();

    void followOperatorSetpoints();
    void publishSetpoints(double t);

    const bool lightOn;
    const bool fanLearning;
    Climate climate;
    std::unique_ptr<Variant> variant;
    defrost::Engine defrost;
    FreezerRule freezerRule;
    SafetyInputs safetyInputs;
    SubFloorHeating subFloorHeating;
    devices::AirCurtain airCurtain;
    devices::YeltSteam yeltSteam;
};

}  // namespace morva::sm::storage
