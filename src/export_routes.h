#pragma once

#include "dispatch/dispatcher.h"
#include "http/server.h"
#include "state/state.h"

namespace morva {

/// "/cmd/download-graph" and "/cmd/download-steampot-amps"
void AddExportRoutes(http::Routes& routes, dispatch::Pool& pool, dispatch::Dispatcher& dispatcher, const State& state);

}  // namespace morva
