/*
 * Builds the device controllers on one shared context and offers two partial clean-ups: one clears
 * what earlier work left in three of them, the other stops heating and steaming through their
 * configuration.
 */
#include "sm/devices/devices.h"

#include "utils/log.h"

namespace morva::sm {

Devices::Devices(const Context& context)
    : System(context),
      Door(context),
      DoorFrameHeater(context),
      FloorHeater(context),
      Light(context),
      Steampot(context),
      Cooler(context),
      ExtSteam(context) {}

void Devices::Reset(std::string_view reason) {
    Logf("[devices] Resetting devices due to {}", reason);
    Steampot.Reset();
    Cooler.Reset();
    ExtSteam.Reset();
}

void Devices::Release() {
    // At 0 percent the pulse stays off, since its timer never falls below 0.
    DoorFrameHeater.Config(0);
    FloorHeater.Config(0);
    ExtSteam.Config(nullptr);
}

}  // namespace morva::sm
