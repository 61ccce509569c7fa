#pragma once

// The fans that belong to a mode controller, which makes and visits them itself.

#include "dtos/program.h"
#include "sm/shared/context.h"

namespace morva::sm::devices {

/// The evaporator fan while humidity matters. Its speed sweeps slowly, so that no tray lies in a lasting draught.
class Fan {
public:
    explicit Fan(const Context& context) : context(context) {}

    void Config(dtos::MinMax idleRange, int coolingSpeed);
    void Visit(double dt, Visitor& visitor);

private:
    const Context& context;
    dtos::MinMax idle;
    int cooling = 0;
    double speed = 0;
};

struct AirCurtainConfig {
    bool Active = true;
    /// With the door closed and with it open.
    dtos::MinMax FanSpeed{25, 100};
    bool StopDuringDefrost = true;
};

class AirCurtain {
public:
    explicit AirCurtain(const Context& context) : context(context) {}

    void Config(const AirCurtainConfig& next) { config = next; }
    void Visit(Visitor& visitor) const;

private:
    bool defrostIsWarm() const;

    const Context& context;
    AirCurtainConfig config;
};

}  // namespace morva::sm::devices
