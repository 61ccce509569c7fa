#pragma once

#include "raspberry/board.h"
#include "servicepin/service_pin.h"
#include "switchboard/switchboard.h"
#include "waveshare/display.h"
#include "waveshare/touch.h"

namespace morva {

/// The cabinet's and the panel's hardware. Making it claims the GPIO lines; the buses wait for the switchboard's Init.
struct Equipment {
    Equipment(dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks, platform::Commands& commands, State& state,
              Clients& clients);

    switchboard::Switchboard Switchboard;
    raspberry::Board Board;
    waveshare::Display Display;
    waveshare::Touch Touch;
    servicepin::ServicePin ServicePin;
};

}  // namespace morva
