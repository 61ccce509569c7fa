#pragma once

#include <optional>
#include <string_view>

#include "codec/convert.h"
#include "db/store.h"

namespace morva::db {

/// Named values, stored as JSON. Every operation is one transaction, and safe to use from any thread.
class PersistValuesRepository {
public:
    explicit PersistValuesRepository(Store& store) : store(store) {}

    /// Empty when there is no such name; a failure when its value is no T.
    template <class T>
    Result<std::optional<T>> GetTyped(std::string_view name) const {
        const std::optional<codec::Value> stored = TRY(get(name));
        if (!stored) return std::optional<T>();
        T value{};
        TRY(codec::Decode(*stored, value));
        return std::optional<T>(std::move(value));
    }

    /// Writes nothing when the name holds that value already.
    Result<> Set(std::string_view name, const codec::Value& value);
    Result<> Delete(std::string_view name);
    Result<bool> Has(std::string_view name) const;

    Result<codec::Value::Object> Load() const;
    /// In place of all that is stored.
    Result<> Save(const codec::Value::Object& values);
    /// Fails when nothing is stored.
    Result<> Clear();

private:
    Result<std::optional<std::string>> read(std::string_view name) const;
    Result<std::optional<codec::Value>> get(std::string_view name) const;

    Store& store;
};

}  // namespace morva::db
