/*
 * Passes values to the database and takes over those of a TOML file. Migrate saves the values
 * together with the file's checksum and only then deletes the file. If the deletion fails, the
 * next call finds the same checksum and merely retries it.
 */
#include "persist/store.h"

#include "codec/toml.h"
#include "platform/crypto.h"
#include "utils/log.h"

namespace morva::persist {

// Before the database has a name this reports success, though nothing is kept.
Result<> Store::set(std::string_view key, const codec::Value& value) {
    return isAttached() ? database.PersistValues.Set(key, value) : Result<>();
}

Result<> Store::Delete(std::string_view key) {
    return isAttached() ? database.PersistValues.Delete(key) : Result<>();
}

void Store::Migrate(files::File file) {
    // Remembers which file was taken over, so that one that could not be deleted never brings its values back.
    constexpr std::string_view migratedKey = "persist_values_migrated";

    const Path& path = file.Name();
    codec::Value table;
    if (const files::Condition found = file.Load(table); found != files::Condition::Whole) {
        if (found != files::Condition::Missing) Logf("[persist] Failed to load TOML file: {}", *file.Fault());
        return;
    }
    const Result<std::string> text = utils::ReadFile(path);
    if (!text) {
        Logf("[persist] Failed to load TOML file: {}", text.error());
        return;
    }

    const std::uint32_t fingerprint = platform::Crc32(*text);
    // With no fingerprint stored, Get is empty and equals no checksum, so a first run goes on; a
    // file edited since then differs and is taken over again.
    if (Get<std::uint32_t>(migratedKey) == fingerprint) {
        if (const auto removed = utils::RemoveFile(path); !removed) {
            Logf("[persist] Ignoring the TOML file, which was migrated before: {}", removed.error());
        }
        return;
    }

    codec::Value::Object values = *table.As<codec::Value::Object>();
    Logf("[persist] Migrating {} values from TOML to DB", values.size());
    // A key of this name in the file would otherwise stand twice in the list, beside the
    // fingerprint added next.
    std::erase_if(values, [&](const codec::Member& member) { return member.Key == migratedKey; });
    values.push_back({std::string(migratedKey), fingerprint});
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
