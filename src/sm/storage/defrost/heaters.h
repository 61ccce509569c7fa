#pragma once

#include "sm/shared/context.h"
#include "switchboard/staggered_outputs.h"

namespace morva::sm::storage::defrost {

/// The heaters of the evaporators, the drain and the drip tray. They only switch, so a level in percent is that share
/// of every minute.
class Heaters {
public:
    explicit Heaters(const Context& context);

    /// Whether a heater at this level is on at this moment of the minute.
    bool InOnTime(double level) const { return secondOfPeriod < level / 100 * periodSeconds; }

    void Want(const switchboard::Evaporator& evaporator, bool on) { outputs.SetBool(evaporator.Heating, on); }

    /// At the levels of a stage of the defrost program.
    template <class Stage>
    void HeatDrain(const Stage& stage) {
        outputs.SetBool(data.DrainHeatSignal, InOnTime(stage.DrainHeat));
        outputs.SetBool(data.DripTrayHeatSignal, InOnTime(stage.DripTrayHeat));
    }

    /// Switches as wanted, unless the cabinet is in a state in which nothing may heat.
    void Update(double dt, const Visitor& visitor);
    /// Everything off, and a new minute begins.
    void Reset();

private:
    static constexpr double periodSeconds = 60;

    switchboard::TheData& data;
    switchboard::StaggeredOutputs outputs;
    double secondOfPeriod = 0;
};

}  // namespace morva::sm::storage::defrost
