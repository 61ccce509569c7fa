#pragma once

#include "sm/shared/visitor.h"

namespace morva::sm::storage::defrost {

/// What a defrost wants of the heaters of the evaporators, the drain and the drip tray. They only switch, so a level in
/// percent is that share of every minute. The commit switches them.
class Heaters {
public:
    /// Whether a heater at this level is on at this moment of the minute.
    bool InOnTime(double level) const { return secondOfPeriod < level / 100 * periodSeconds; }

    /// By evaporator, from 0.
    void Want(int evaporator, bool on) { wanted.Evaporators.at(evaporator) = on; }

    /// At the levels of a stage of the defrost program.
    template <class Stage>
    void HeatDrain(const Stage& stage) {
        wanted.Drain = InOnTime(stage.DrainHeat);
        wanted.DripTray = InOnTime(stage.DripTrayHeat);
    }

    /// Hands this tick's wishes on, and moves on in the minute.
    void Update(double dt, Visitor& visitor);
    /// Everything off, and a new minute begins.
    void Reset();

private:
    static constexpr double periodSeconds = 60;

    decltype(Visitor::DefrostHeat) wanted;
    double secondOfPeriod = 0;
};

}  // namespace morva::sm::storage::defrost
