#pragma once

#include <optional>

#include "sm/devices/cooler.h"

namespace morva::sm::storage {

/// Asks the cooler for cold, and raises an alarm when the compressor does not answer in time.
class Compressor {
public:
    Compressor(const Context& context, const devices::Cooler& cooler) : context(context), cooler(cooler) {}

    /// Begins a cooling run, and with it the wait for the compressor's feedback.
    void Start(Visitor& visitor);
    /// Keeps the cooling going. True once the room is down to `stopTemp`.
    bool CoolTo(double stopTemp, double dt, Visitor& visitor);
    void CancelStart() { onDeadline.reset(); }

    /// Once per tick, after the steps.
    void Observe(const Visitor& visitor);
    /// Whether its last stop lies so far back; also true when it has never been seen to stop.
    bool StoppedAtLeast(platform::Duration ago) const { return !lastStop || context.Clock.Since(*lastStop) >= ago; }

private:
    void superviseStart(double dt, const Visitor& visitor);

    const Context& context;
    const devices::Cooler& cooler;
    std::optional<platform::Time> onDeadline;
    std::optional<platform::Time> lastStop;
    bool wasOn = false;
};

}  // namespace morva::sm::storage
