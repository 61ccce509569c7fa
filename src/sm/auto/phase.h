#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "sm/aircycle/predictive.h"
#include "sm/auto/plan.h"
#include "sm/devices/devices.h"

namespace morva::sm::automatic {

/// What the automatic program works with.
struct Plant {
    const sm::Context& Context;
    sm::Devices& Devices;
    StorageFactory MakeStorage;
    /// Starts the call for the baker with the bits of dtos::Indication, or ends it.
    std::function<void(std::optional<std::uint8_t>)> IndicateDone;
    /// The storage program that manual storage would take.
    std::function<std::string()> ManualStorageSlot;
};

/// One run of a program. A phase keeps the run as it was when the phase was made.
struct AutoRunData : Plan {
    /// Learns through all of the run's phases.
    std::shared_ptr<aircycle::PredictiveHeatBlocking> Predictive;
    /// The room is where a restart has left it, so a warm phase need not ramp up to its set point.
    bool SkipRamp = false;
};

/// One phase of a run. It drives a storage or a proofing controller and knows when it is over.
class PhaseController {
public:
    virtual ~PhaseController() = default;

    /// Does all that can fail, and touches nothing outside: the phase before may still be running.
    /// `saved` is what Save has given, or null.
    virtual Result<> Prepare(const codec::Value& saved) = 0;
    virtual void Begin() = 0;
    virtual void Visit(double dt, Visitor& visitor) = 0;
    virtual void End() {
        if (ModeController* controller = driven()) controller->Leaving();
    }

    virtual bool IsComplete() const = 0;
    /// From 0 at its start to 1 at its end.
    virtual double Progress() const = 0;
    virtual std::optional<platform::Timestamp> EndTime() const = 0;
    /// Known for some phases that cannot say when they end.
    virtual std::optional<platform::Duration> Remaning() const = 0;
    virtual codec::Value Save() const = 0;

    /// A phase that has no use for a command accepts it.
    virtual Result<> Command(std::string_view) { return {}; }
    /// Reaches the storage or proofing controller as it stands, so that an edit of its program takes effect there.
    virtual void ReplaceConfig(const Program& old, const Program& next) {
        if (ModeController* controller = driven()) controller->ReplaceConfig(old, next);
    }
    void ResetPID() {
        if (ModeController* controller = driven()) controller->ResetPID();
    }

protected:
    /// There from Begin on, unless the phase has nothing to drive.
    virtual ModeController* driven() = 0;
};

/// A phase that is prepared but has not begun.
Result<std::unique_ptr<PhaseController>> PreparePhase(dtos::Phase phase, const Plant& plant, const AutoRunData& run,
                                                      const codec::Value& saved);

/// Whether an edit has changed the program's section for that phase.
bool SectionDiffers(dtos::Phase phase, const dtos::AutoProgram& a, const dtos::AutoProgram& b);

}  // namespace morva::sm::automatic
