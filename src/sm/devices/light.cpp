/*
 * Decides the room light in a fixed order: switch and configuration, door, timeout, presence. A
 * later step can overrule an earlier one, so the order matters. Blinking bypasses all of them, and
 * their state stands still until it ends.
 */
#include "sm/devices/light.h"

#include <algorithm>

namespace morva::sm::devices {
namespace {

constexpr double blinkSeconds = 2;

}  // namespace

void Light::Config(const LightConfig& next) {
    // Repeating the same configuration must not start the timeout again.
    if (next == config) return;
    config = next;
    justConfigured = true;
}

void Light::Blink(bool blink) {
    if (blink == blinking.has_value()) return;
    if (blink) {
        blinking = Blinking{};
    } else {
        blinking.reset();
        // Visit() does not touch this member while blinking, so it still holds the light from
        // before. The setpoint cannot serve here, as it may hold the last blink.
        restoreLight = on;
    }
}

void Light::Visit(double dt, Visitor& visitor) {
    if (blinking) {
        blinking->Timer += dt;
        if (blinking->Timer >= blinkSeconds) blinking = Blinking{.Lit = !blinking->Lit};
        // Nobody is left in the dark in the doorway.
        visitor.Light = blinking->Lit || !context.Data.DoorClosed.GetBool();
        return;
    }
    followSwitch();
    followDoor();
    runTimeout(dt);
    followPresence();
    visitor.Light = on;
}

void Light::followSwitch() {
    // Lit at the last tick but off in the setpoint means that it was switched off in between, so a
    // running timeout ends too.
    if (on && !switchedOn()) timeout = 0;
    on = switchedOn();
    if (std::exchange(justConfigured, false)) {
        timeout = on && !config.AlwaysOn && context.Mode() != Mode::Auto ? config.OnTime : 0;
        on = config.AlwaysOn;
    }
    if (const auto restore = std::exchange(restoreLight, std::nullopt)) on = *restore || config.AlwaysOn;
}

void Light::followDoor() {
    const bool open = !context.Data.DoorClosed.GetBool();
    // The exchange comes before the mode check, so a movement while the cabinet is off is not
    // taken for a new one later.
    if (open == std::exchange(doorOpen, open)) return;
    if (open) timeout = 0;
    if (context.Mode() == Mode::Off) return;

    if (open) {
        lightWasOn = switchedOn();
        on = true;
    } else if (!config.AlwaysOn) {
        on = false;
        timeout = config.OnTime;
    }
}

void Light::runTimeout(double dt) {
    // Without a running timeout the decision of the earlier steps stands; only a timeout that runs
    // out here switches the light off.
    if (timeout <= 0) return;
    timeout = std::max(timeout - dt, 0.0);
    on = timeout > 0;
}

void Light::followPresence() {
    const bool presence = context.Data.PIRSensor.GetBool();
    if (presence == std::exchange(prevPresence, presence) || context.Mode() == Mode::Off) return;
    if (presence) {
        timeout = 0;
        lightWasOn = switchedOn();
    }
    // When presence ends, the light goes back to what it was when presence began.
    on = presence || lightWasOn;
}

}  // namespace morva::sm::devices
