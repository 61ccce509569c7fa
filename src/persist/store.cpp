#include "persist/store.h"

#include "codec/toml.h"
#include "utils/log.h"

namespace morva::persist {

Result<> Store::set(std::string_view key, const codec::Value& value) {
    return isAttached() ? database.PersistValues.Set(key, value) : Result<>();
}

Result<> Store::Delete(std::string_view key) {
    return isAttached() ? database.PersistValues.Delete(key) : Result<>();
}

void Store::Migrate(const Path& dataDir) {
    const Path path = dataDir / "persist-values.toml";
    codec::Value table;
    if (const auto read = codec::DecodeTomlFile(path, table); !read) {
        if (!read.error().IsNotFound()) Logf("[persist] Failed to load TOML file: {}", read.error());
        return;
    }

    const codec::Value::Object& values = *table.As<codec::Value::Object>();
    Logf("[persist] Migrating {} values from TOML to DB", values.size());
    Result<> migrated = database.PersistValues.Save(values);
    if (migrated) migrated = utils::RemoveFile(path);
    if (!migrated) {
        Logf("[persist] Failed to migrate to DB: {}", migrated.error());
        return;
    }
    Logf("[persist] Migration successful, TOML file deleted");
    database.TriggerDatabasePersist();
}

}  // namespace morva::persist
