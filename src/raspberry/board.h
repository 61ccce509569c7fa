#pragma once

#include <memory>

#include "dispatch/dispatcher.h"
#include "raspberry/gpio.h"

namespace morva::raspberry {

/// The panel computer's GPIO lines: the modem's power switch, a heartbeat that stops when the dispatcher stalls, and a
/// line that is held high. A line that cannot be had is simply not driven.
class Board {
public:
    /// On the panel's first GPIO chip.
    explicit Board(dispatch::Dispatcher& dispatcher);
    /// `chip` may be null.
    Board(dispatch::Dispatcher& dispatcher, GpioChip* chip);

    /// From any thread.
    void SetLTEPower(bool on);

private:
    std::unique_ptr<OutputLine> ltePower;
    std::unique_ptr<OutputLine> heartbeat;
    std::unique_ptr<OutputLine> heldHigh;
    bool heartbeatHigh = false;
    dispatch::Timer beat;
};

}  // namespace morva::raspberry
