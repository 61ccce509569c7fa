#pragma once

#include <optional>

#include "sm/shared/context.h"

namespace morva::sm::devices {

/// In seconds that the door has stood open.
struct DoorConfig {
    /// 0 is never.
    int BeepAfter = 0;
    int DelayStopCooler = 0;
};

/// Times the door, warns and alarms when it is left open, and tells the controllers after it of each movement.
class Door {
public:
    explicit Door(const Context& context) : context(context) {}

    void Config(const DoorConfig& next) { config = next; }
    void Visit(double dt, Visitor& visitor);

    /// Seconds; 0 while it is closed or the cabinet is off.
    double OpenTime() const { return openTimer; }
    double ClosedTime() const { return closedTimer; }

    // True for one tick.
    bool JustOpened() const { return changed && !*wasClosed; }
    bool JustClosed() const { return changed && *wasClosed; }

    bool IndicateDoorWarning() const { return config.BeepAfter != 0 && openTimer > config.BeepAfter; }

private:
    void updateWarning();

    const Context& context;
    DoorConfig config;
    double openTimer = 0;
    double closedTimer = 0;
    std::optional<bool> wasClosed;
    bool changed = false;
    bool warningActive = false;
};

}  // namespace morva::sm::devices
