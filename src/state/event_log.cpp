/*
 * Records an event first and posts the stored record to the dispatcher afterwards, so an event
 * that failed is never relayed.
 */
#include "state/event_log.h"

#include "utils/log.h"

namespace morva {

void EventLog::Add(std::string_view type, std::string_view details, std::string_view component) {
    auto added = events.Add(type, details);
    if (!added) return Logf("[{}] Error adding event: {}", component, added.error());
    dispatcher.Post([&topics = topics, event = std::move(*added)] { topics.Relay(Topic, event); });
}

}  // namespace morva
