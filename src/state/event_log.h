#pragma once

#include <string_view>

#include "db/records.h"
#include "dispatch/executor.h"
#include "ws/stream/stream.h"

namespace morva {

/// Writes what happens into the history, and shows it to the browsers that are watching. Safe to use from any thread.
class EventLog {
public:
    static constexpr std::string_view Topic = "events:*";

    EventLog(db::EventsRepository& events, dispatch::Executor& dispatcher, ws::stream::Topics& topics)
        : events(events), dispatcher(dispatcher), topics(topics) {}

    /// A failure is logged under the name of the calling `component`.
    void Add(std::string_view type, std::string_view details, std::string_view component = "hmi");

private:
    db::EventsRepository& events;
    dispatch::Executor& dispatcher;
    ws::stream::Topics& topics;
};

}  // namespace morva
