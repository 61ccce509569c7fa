#pragma once

#include <memory>
#include <string_view>

#include "dtos/storage_program.h"
#include "sm/aircycle/aircycle.h"

namespace morva::sm::proofing {

/// The programs that a proofing controller works with.
struct Programs {
    std::shared_ptr<const dtos::ProofingProgram> Proofing;
    // The compressor settings; each is null when the cabinet is not to do that.
    std::shared_ptr<const dtos::StorageProgram> Cooling;
    std::shared_ptr<const dtos::StorageProgram> Dehumidity;
};

struct Targets {
    double TSet = 0;
    /// Where the ramp towards it has got to.
    double EffectiveTSet = 0;
    double HSet = 0;
};

/// What a cabinet with a compressor adds to proofing: it leaves the air cycle to cool, or runs beside it to dry the
/// air. Owned by the dispatcher.
class RcVariant {
public:
    RcVariant(const Context& context, Devices& devices, aircycle::Controller& air, const Programs& programs)
        : context(context), devices(devices), air(air), programs(programs) {}

    void Reset();
    /// Visits the air cycle too, in the steps that have one.
    void Visit(double dt, const Targets& targets, Visitor& visitor);

private:
    enum class Step { AirCycle, BeginCooling, PauseBeforeCooling, Cooling, FanRunOn, Dehumidify };

    // Each of these says whether the step that it has led to is to run in the same tick.
    bool runStep(double dt, const Targets& targets, Visitor& visitor);
    bool leaveAirCycle(const Targets& targets, Visitor& visitor);
    bool runFanOn(double dt, Visitor& visitor);

    void cool(const Targets& targets, Visitor& visitor);
    void runCoolingFan(Visitor& visitor) const;
    void beginDehumidify(const Targets& targets);
    void dehumidify(double dt, const Targets& targets, Visitor& visitor);
    void stopDehumidify(std::string_view reason);
    void enter(Step next, double seconds = 0);

    const Context& context;
    Devices& devices;
    aircycle::Controller& air;
    const Programs& programs;
    Step step = Step::AirCycle;
    double timer = 0;
};

}  // namespace morva::sm::proofing
