/*
 * Keeps named settings as JSON text, one record to a name, all in a single bucket. Reads go
 * through `read`, which fetches the raw text in a transaction of its own, and parsing follows once
 * that has ended. Writes turn the value into text first, so a value that cannot be written as JSON
 * fails before anything is stored.
 */
#include "db/persist_values.h"

#include "codec/json.h"

namespace morva::db {
namespace {

constexpr Bucket bucket{Table::PersistValues};

}  // namespace

Result<std::optional<std::string>> PersistValuesRepository::read(std::string_view name) const {
    std::optional<std::string> text;
    TRY(store.Read([&](Transaction& transaction) -> Result<> {
        text = TRY(transaction.Get(bucket, name));
        return {};
    }));
    return text;
}

Result<std::optional<codec::Value>> PersistValuesRepository::get(std::string_view name) const {
    std::optional<codec::Value> value;
    // A missing name gives an empty result, while text that does not parse is a failure.
    if (const auto text = TRY(read(name))) value = TRY(codec::ParseJson(*text));
    return value;
}

Result<> PersistValuesRepository::Set(std::string_view name, const codec::Value& value) {
    // Compared as text below; a failed read counts as a difference and leads on to the write.
    const std::string text = TRY(codec::WriteJson(value));
    // Controllers store the same value again and again; that need not wait for another writer's sync.
    if (read(name).value_or(std::nullopt) == text) return {};
    return store.Write([&](Transaction& transaction) { return transaction.Put(bucket, name, text); });
}

Result<> PersistValuesRepository::Delete(std::string_view name) {
    return store.Write([&](Transaction& transaction) { return transaction.Delete(bucket, name); });
}

Result<bool> PersistValuesRepository::Has(std::string_view name) const {
    // The text is not parsed, so a name with unreadable JSON still counts as present.
    return TRY(read(name)).has_value();
}

Result<codec::Value::Object> PersistValuesRepository::Load() const {
    codec::Value::Object values;
    TRY(store.Read([&](Transaction& transaction) {
        return transaction.Forward(bucket, "", [&](auto name, auto text) -> Result<bool> {
            // One value that does not parse fails the whole load.
            codec::Value value = TRY(codec::ParseJson(text));
            values.push_back({std::string(name), std::move(value)});
            return true;
        });
    }));
    return values;
}

Result<> PersistValuesRepository::Save(const codec::Value::Object& values) {
    return store.Write([&](Transaction& transaction) -> Result<> {
        // Clearing and refilling share a transaction: when one value fails, the former set stays.
        TRY(transaction.Clear(bucket));
        for (const codec::Member& value : values)
            TRY(transaction.Put(bucket, value.Key, TRY(codec::WriteJson(value.Content))));
        return {};
    });
}

Result<> PersistValuesRepository::Clear() {
    return store.Write([](Transaction& transaction) -> Result<> {
        bool exists = false;
        TRY(transaction.Forward(bucket, "", [&](auto, auto) {
            exists = true;
            return false;
        }));
        if (!exists) return Fail("bucket not found");
        return transaction.Clear(bucket);
    });
}

}  // namespace morva::db
