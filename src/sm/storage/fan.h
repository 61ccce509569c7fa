#pragma once

#include <optional>

#include "dtos/storage_program.h"
#include "sm/devices/cooler.h"
#include "sm/storage/idle_speed.h"

namespace morva::sm::storage {

/// Asks for the evaporator fan at this speed, in percent.
void RequestFan(Visitor& visitor, double speed);

/// The evaporator fan: at its cooling speed while the compressor runs, and at a learned speed in between.
class FanController {
public:
    FanController(const Context& context, const devices::Cooler& cooler, SlotValues& saved)
        : Idle(saved), context(context), cooler(cooler) {}

    void Config(const dtos::StorageProgram& program, bool learn);
    /// With `runOn` the fan goes on for a while after the cooling, to bring the coil's cold into the room.
    void Visit(double dt, Visitor& visitor, bool runOn);

    IdleSpeed Idle;
    /// The speed of the last visit, which a variant may replace.
    double Speed = 0;
    /// A heated defrost dictates the speed.
    std::optional<double> SpeedOverride;

private:
    double chooseSpeed(double dt, bool coolingRequested, bool runOn);

    const Context& context;
    const devices::Cooler& cooler;
    double coolingSpeed = 0;
    double runOnSeconds = 0;
    bool prevCoolingOn = false;
};

}  // namespace morva::sm::storage
