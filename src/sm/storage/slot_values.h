#pragma once

#include <optional>
#include <string>

#include "persist/store.h"
#include "platform/time.h"

namespace morva::sm::storage {

/// What the controller of one program slot remembers across restarts. The climate does not depend on it, so a value
/// that cannot be stored is only lost.
class SlotValues {
public:
    SlotValues(persist::Store& store, std::string slot) : store(store), slot(std::move(slot)) {}

    const std::string& Slot() const { return slot; }

    template <class T>
    std::optional<T> Get(std::string_view name) const {
        return store.Get<T>(key(name));
    }

    template <class T>
    void Set(std::string_view name, const T& value) {
        std::ignore = store.Set(key(name), value);
    }

    void Delete(std::string_view name) { std::ignore = store.Delete(key(name)); }

    /// Leaves `time` alone when nothing is stored. Times are stored as Unix seconds, with 0 for none.
    void LoadTime(std::string_view name, std::optional<platform::Timestamp>& time) const {
        if (const auto seconds = Get<std::int64_t>(name)) {
            time = *seconds > 0 ? std::optional(platform::FromUnix(*seconds)) : std::nullopt;
        }
    }

    void SetTime(std::string_view name, std::optional<platform::Timestamp> time) {
        Set(name, time ? platform::ToUnix(*time) : 0);
    }

private:
    std::string key(std::string_view name) const { return fmt::format("{}.{}", slot, name); }

    persist::Store& store;
    const std::string slot;
};

}  // namespace morva::sm::storage
