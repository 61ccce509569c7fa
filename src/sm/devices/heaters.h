#pragma once

// The heaters that are pulsed in a slow cycle instead of being regulated.

#include "sm/shared/context.h"

namespace morva::sm::devices {

/// Is on for a share of every period.
class SlowPulse {
public:
    explicit SlowPulse(double periodSeconds) : period(periodSeconds) {}

    bool Step(double dt, double percent);

private:
    const double period;
    double timer = 0;
};

class FloorHeater {
public:
    explicit FloorHeater(const Context& context) : context(context) {}

    void Config(int percent) { intensity = percent; }
    void Visit(double dt, Visitor& visitor);

private:
    const Context& context;
    SlowPulse pulse{300};
    int intensity = 0;
};

/// Keeps the door from freezing shut: the colder the room, the more it heats.
class DoorFrameHeater {
public:
    explicit DoorFrameHeater(const Context& context) : context(context) {}

    void Config(int percent) { heatPercentage = percent; }
    void Visit(double dt, Visitor& visitor);

private:
    const Context& context;
    SlowPulse pulse{600};
    int heatPercentage = 0;
};

}  // namespace morva::sm::devices
