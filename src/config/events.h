#pragma once

#include <any>
#include <memory>
#include <string>
#include <variant>

#include "pubsub/pubsub.h"

namespace morva::config {

/// A record has been saved.
struct ChangeEvent {
    /// "general", "equipment", "schedule", "simple-schedule", or a program's kind and slot, such as "storage/3".
    std::string Name;
    /// A shared_ptr to the constant record.
    std::any Config;

    /// Null unless the record is a T.
    template <class T>
    std::shared_ptr<const T> As() const {
        const auto* record = std::any_cast<std::shared_ptr<const T>>(&Config);
        return record ? *record : nullptr;
    }
};

/// A program has been deleted.
struct DeleteEvent {
    std::string Name;
};

using Event = std::variant<ChangeEvent, DeleteEvent>;
using Hub = pubsub::PubSub<Event>;

/// The saved record, if the event is about saving a T.
template <class T>
std::shared_ptr<const T> Saved(const Event& event) {
    const auto* change = std::get_if<ChangeEvent>(&event);
    return change ? change->As<T>() : nullptr;
}

}  // namespace morva::config
