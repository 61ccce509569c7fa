#pragma once

#include <cmath>
#include <optional>

#include "platform/clock.h"

namespace morva::platform {

/// Lets work that is asked for on every tick through once per interval, near whole intervals of the wall clock.
class Throttle {
public:
    Throttle(const Clock& clock, Duration interval) : clock(&clock), intervalSeconds(ToSeconds(interval)) {}

    /// `dt` is the seconds since the previous call. The first call only finds the phase.
    bool Due(double dt) {
        const bool due = elapsed && *elapsed + dt >= intervalSeconds;
        if (!elapsed || due) {
            elapsed = std::fmod(ToSeconds(clock->Wall().time_since_epoch()), intervalSeconds);
        } else {
            *elapsed += dt;
        }
        return due;
    }

    /// Counts from these seconds into the interval instead of from the wall clock's phase.
    void StartAt(double seconds) { elapsed = seconds; }
    void Reset() { elapsed.reset(); }

private:
    const Clock* clock;
    double intervalSeconds;
    std::optional<double> elapsed;
};

}  // namespace morva::platform
