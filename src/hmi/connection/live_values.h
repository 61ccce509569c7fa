#pragma once

#include "dispatch/debounce.h"
#include "dtos/stats.h"
#include "hmi/context.h"
#include "switchboard/table.h"

namespace morva::hmi {

/// The switchboard's values and counters and the live objects, to the browsers and back. Owned by the dispatcher.
class LiveValues {
public:
    explicit LiveValues(const Context& context);

private:
    Result<> setValue(const ws::HookContext& caller, const std::string& id, double value);
    /// At once, or with the newest values when the last relay is too recent.
    void relayValues();
    void relayAllDirtyValues();
    void relayStats();

    const Context& context;
    switchboard::TheData& data;
    ws::stream::Topics& topics;
    dtos::Stats lastStats;
    dispatch::DebounceTrigger valuesChanged;
    pubsub::Subscription valueChanges;
    dispatch::Timer statsTimer;
    /// While it runs, changed values wait for it.
    dispatch::Timer holdingBack;
};

}  // namespace morva::hmi
