/*
 * Hands the shared services to the hardware parts; what touch reports goes into `state.Events`
 * through a callback that holds `state` by reference, so `state` must outlive the equipment.
 */
#include "equipment/equipment.h"

namespace morva {

Equipment::Equipment(dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks, platform::Commands& commands,
                     State& state, Clients& clients)
    : Switchboard(dispatcher, state, clients.Objects, serial::Open),
      Board(dispatcher),
      Display(commands, dispatcher.Clock()),
      Touch(dispatcher, tasks, commands, [&state](auto type, auto details) { state.Events.Add(type, details); }),
      ServicePin(state.WorkDir / servicepin::KeyFileName) {}

}  // namespace morva
