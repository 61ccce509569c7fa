#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sm/devices/fans.h"
#include "sm/proofing/rc_variant.h"
#include "sm/shared/mode_controller.h"

namespace morva::sm::proofing {

struct Options {
    std::string Slot;
    std::shared_ptr<const dtos::ProofingProgram> Program;
    /// On unless it says otherwise.
    std::optional<bool> Light;
    double MinSteamTemp = devices::ExtSteam::DefaultMinSteamTemp;
    /// A natural-heat model that outlives the controller and is fed by its owner.
    std::shared_ptr<aircycle::PredictiveHeatBlocking> Predictive;
};

/// Brings the room to a proofing program's warmth and humidity. The temperature is ramped, so that the dough's skin
/// does not run ahead of its core. Serves manual proofing and the warm phases of the automatic program.
class Controller final : public ModeController {
public:
    /// Takes the program and configures the devices for it.
    Controller(const Context& context, Devices& devices, Options options);

    void Entering() override;
    void Leaving() override;
    void ReplaceConfig(const Program& old, const Program& next) override;
    void ResetPID() override { air.ResetPIDs(); }
    void Setpoints(double t, double h) override;
    void Visit(double dt, Visitor& visitor) override;

    /// The ramp starts at its target.
    void SkipRamp() { skipRamp = true; }
    /// Added to the set point, but not shown.
    void SetTempOffset(double offset) { toffset = offset; }
    /// Where a curve will have taken the set point after these seconds; for the next visit only.
    void SetProjectedSetpoint(double t, double seconds) { projected = {t, seconds}; }

private:
    void takeProgram(std::shared_ptr<const dtos::ProofingProgram> next);
    void chooseVariant(const std::string& type);
    std::shared_ptr<const dtos::StorageProgram> findStorageProgram(const std::string& slot,
                                                                   std::string_view purpose) const;
    void configureDevices();

    void offerHeatBoost() const;
    void advanceRamp(double dt);
    void project();
    void publishSetpoints() const;
    double target() const { return tset + toffset; }

    const Context& context;
    Devices& devices;
    const bool lightOn;
    const double minSteamTemp;
    Programs programs;
    aircycle::Controller air;
    devices::Fan fan;
    devices::YeltSteam yelt;
    std::optional<RcVariant> rc;

    double tset = 0;
    double hset = 0;
    double toffset = 0;
    double lookaheadSeconds = 0;
    aircycle::Projection projected;
    /// The ramped set point; empty until the first visit.
    std::optional<double> ramp;
    double rampFrom = 0;
    bool skipRamp = false;
};

}  // namespace morva::sm::proofing
