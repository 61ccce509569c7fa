#pragma once

#include "objects/objects.h"
#include "ws/sessions.h"
#include "ws/ui/prompts.h"

namespace morva {

/// Everything through which the cabinet talks with its browsers. Owned by the dispatcher.
struct Clients {
    explicit Clients(dispatch::Dispatcher& dispatcher)
        : Sessions(dispatcher, Methods), Prompts(dispatcher, Sessions, Methods) {}

    ws::Methods Methods;
    ws::stream::Topics Topics;
    ws::Sessions Sessions;
    ws::ui::Prompts Prompts;
    objects::Objects Objects{Topics};
};

}  // namespace morva
