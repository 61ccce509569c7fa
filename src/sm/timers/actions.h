#pragma once

#include <array>

#include "dispatch/dispatcher.h"
#include "sm/shared/context.h"
#include "sm/timers/timer.h"

namespace morva::sm::timers {

/// What the general-purpose timers do in the cabinet, as the configuration says for each slot. Owned by the
/// dispatcher.
class Actions {
public:
    Actions(const Context& context, dispatch::Dispatcher& dispatcher);

    /// Once a second: an output that is tied to the timer is on while that runs.
    void Follow(const Timer& timer);
    void Completed(const Timer& timer);
    bool HoldsWorkmode(const Timer& timer) const;

private:
    struct Output {
        switchboard::Value* Value;
        bool Held = false;
        dispatch::Timer Pulse;
    };

    /// Null for a slot that the configuration does not have.
    static const dtos::GPTimerConfig* slotOf(const Timer& timer, const dtos::GeneralConfig& config);
    Output* outputOf(const Timer& timer);

    const Context& context;
    dispatch::Dispatcher& dispatcher;
    std::array<Output, 4> outputs;
};

}  // namespace morva::sm::timers
