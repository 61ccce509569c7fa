#pragma once

#include <optional>

#include "sm/shared/context.h"

namespace morva::sm::devices {

struct LightConfig {
    bool AlwaysOn = false;
    /// Seconds that it stays on after the door has closed.
    int OnTime = 0;

    bool operator==(const LightConfig&) const = default;
};

/// Switches the room light from the door, the presence sensor and the operator's switch, and blinks it on request.
class Light {
public:
    explicit Light(const Context& context) : context(context), prevPresence(context.Data.PIRSensor.GetBool()) {}

    void Config(const LightConfig& next);
    /// When blinking ends the light is as it was before.
    void Blink(bool blink);
    void Visit(double dt, Visitor& visitor);

private:
    struct Blinking {
        double Timer = 0;
        bool Lit = false;
    };

    void followSwitch();
    void followDoor();
    void runTimeout(double dt);
    void followPresence();
    /// The light as it was committed on the previous tick, or as the operator has switched it since.
    bool switchedOn() const { return context.Data.Setpoints.Lights.GetBool(); }

    const Context& context;
    LightConfig config;
    bool justConfigured = false;
    bool on = false;
    double timeout = 0;
    bool doorOpen = false;
    bool prevPresence;
    bool lightWasOn = false;
    std::optional<Blinking> blinking;
    std::optional<bool> restoreLight;
};

}  // namespace morva::sm::devices
