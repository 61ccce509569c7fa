/*
 * Keeps the run's single record as JSON text in the persistent store. LoadRun turns to the legacy
 * file only when the store has no record, and what it finds there is written back through SaveRun.
 */
#include "sm/auto/saved_run.h"

#include "codec/json.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::sm::automatic {
namespace {

/// Holds the record as one text.
constexpr std::string_view key = "AutoState";
constexpr std::string_view legacyFile = "auto-state.json";

Result<std::optional<SavedRun>> adoptLegacyFile(const Context& context) {
    const Path path = context.DataDir / legacyFile;
    const auto text = utils::ReadFile(path);
    if (!text) return std::nullopt;
    // Stands ahead of the TRY, whose early return would otherwise leave an unreadable file to fail
    // at every load.
    const utils::OnExit removing([&] { std::ignore = utils::RemoveFile(path); });
    SavedRun run = TRY(codec::FromJson<SavedRun>(*text));
    Logf("[auto] Restored from legacy auto-state.json");
    SaveRun(context, run);
    return run;
}

}  // namespace

Result<std::optional<SavedRun>> LoadRun(const Context& context) {
    const auto text = context.Persist.Get<std::string>(key);
    if (!text) return adoptLegacyFile(context);
    auto run = codec::FromJson<SavedRun>(*text);
    if (run) return std::move(*run);
    Logf("[auto] WARNING: Failed to unmarshal auto state: {}", run.error());
    // The caller sees a damaged record as none at all.
    ForgetRun(context);
    return std::nullopt;
}

void SaveRun(const Context& context, const SavedRun& run) {
    const auto text = codec::ToJson(run);
    // If encoding fails, the store is not touched and keeps the previous record.
    const Result<> saved = text ? context.Persist.Set(key, *text) : Fail(text.error());
    if (!saved) Logf("[auto] WARNING: Failed to save auto state: {}", saved.error());
}

void ForgetRun(const Context& context) {
    std::ignore = context.Persist.Delete(key);
}

}  // namespace morva::sm::automatic
