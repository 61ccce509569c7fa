#pragma once

#include <string_view>

#include "sm/devices/cooler.h"
#include "sm/devices/door.h"
#include "sm/devices/heaters.h"
#include "sm/devices/light.h"
#include "sm/devices/steam_generators.h"
#include "sm/devices/steampot/steampot.h"
#include "sm/devices/system.h"

namespace morva::sm {

/// The device controllers that outlive a mode. The engine visits them on every tick; the mode controllers configure
/// them and ask them questions. Owned by the dispatcher.
struct Devices {
    explicit Devices(const Context& context);

    /// Makes the cooler, the steam pot and the external steam forget what the previous task has left in them.
    void Reset(std::string_view reason);
    /// Puts out what would otherwise go on heating or steaming for a controller that has left.
    void Release();

    devices::System System;
    devices::Door Door;
    devices::DoorFrameHeater DoorFrameHeater;
    devices::FloorHeater FloorHeater;
    devices::Light Light;
    devices::Steampot Steampot;
    devices::Cooler Cooler;
    devices::ExtSteam ExtSteam;
};

}  // namespace morva::sm
