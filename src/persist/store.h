#pragma once

#include <optional>
#include <string_view>

#include "db/db.h"
#include "files/file.h"

namespace morva::persist {

/// What the controllers have learned and must not forget at a restart. Until the database is open, nothing is found and
/// nothing stored. Safe to use from any thread.
class Store {
public:
    explicit Store(db::DB& database) : database(database) {}

    /// Empty when the key is missing, or its value cannot be read as a T.
    template <class T>
    std::optional<T> Get(std::string_view key) const {
        return database.PersistValues.GetTyped<T>(key).value_or(std::nullopt);
    }

    /// A value that is stored already costs no write.
    template <class T>
    Result<> Set(std::string_view key, const T& value) {
        return set(key, codec::Encode(value));
    }

    Result<> Delete(std::string_view key);

    /// For the logs of past weeks; its reads fail while it is not open.
    db::DB& DB() const { return database; }

    /// Takes over the values that older versions kept in a TOML file, in place of all that are stored. A damaged
    /// file is kept aside and left as it is.
    void Migrate(files::File file);

private:
    Result<> set(std::string_view key, const codec::Value& value);
    bool isAttached() const { return !database.Name().empty(); }

    db::DB& database;
};

}  // namespace morva::persist
