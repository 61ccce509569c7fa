#pragma once

#include "dispatch/pool.h"
#include "objects/clients.h"
#include "platform/commands.h"
#include "state/state.h"

namespace morva {
struct Equipment;
namespace sm {
class Control;
}
}  // namespace morva

namespace morva::hmi {

/// The cabinet, as the operator services reach it.
struct Context {
    dispatch::Dispatcher& Dispatcher;
    /// For commands and whatever else is slow.
    dispatch::Pool& Tasks;
    platform::Commands& Commands;
    morva::Clients& Clients;
    morva::State& State;
    morva::Equipment& Equipment;
    sm::Control& Control;
};

}  // namespace morva::hmi
