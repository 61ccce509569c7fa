#pragma once

#include <memory>
#include <optional>

#include "dispatch/dispatcher.h"
#include "files/store.h"
#include "sm/shared/context.h"

namespace morva::sm {

/// Switches the cabinet into storage, proofing or off at fixed times of the week, where the unit offers that. Owned by
/// the dispatcher.
class AutoStart {
public:
    AutoStart(const Context& context, dispatch::Dispatcher& dispatcher, files::Store& files)
        : context(context), dispatcher(dispatcher), files(files) {}

    void Start();

private:
    struct Trigger {
        platform::Timestamp At;
        /// A clock change skips or repeats the entry's time.
        bool DSTAdjusted = false;
        dtos::AutoStartEntry Entry;
    };

    std::optional<Trigger> calcNextTrigger(const dtos::AutoStartEntry& entry) const;
    void plan();
    void publish() const;
    void followConfiguration();
    void awaitNextMinute();
    void runDueEntry();

    const Context& context;
    dispatch::Dispatcher& dispatcher;
    files::Store& files;
    std::shared_ptr<const dtos::AutoStartConfig> config = std::make_shared<dtos::AutoStartConfig>();
    bool enabled = false;
    std::optional<Trigger> next;
    dispatch::Timer minute;
    pubsub::Subscription savedEntries;
    pubsub::Subscription configChanges;
};

}  // namespace morva::sm
