#include "sm/auto/saved_run.h"

#include "codec/json.h"
#include "utils/log.h"

namespace morva::sm::automatic {
namespace {

/// Holds the record as one text.
constexpr std::string_view key = "AutoState";
constexpr std::string_view legacyFile = "auto-state.json";

std::optional<SavedRun> decode(std::string_view text) {
    auto run = codec::FromJson<SavedRun>(text);
    if (run) return std::move(*run);
    Logf("[auto] WARNING: Failed to unmarshal auto state: {}", run.error());
    return std::nullopt;
}

std::optional<SavedRun> adoptLegacyFile(const Context& context) {
    const Path path = context.DataDir / legacyFile;
    const auto text = utils::ReadFile(path);
    if (!text) return std::nullopt;
    std::optional<SavedRun> run = decode(*text);
    if (run) {
        Logf("[auto] Restored from legacy auto-state.json");
        SaveRun(context, *run);
    }
    std::ignore = utils::RemoveFile(path);
    return run;
}

}  // namespace

std::optional<SavedRun> LoadRun(const Context& context) {
    const auto text = context.Persist.Get<std::string>(key);
    if (!text) return adoptLegacyFile(context);
    std::optional<SavedRun> run = decode(*text);
    if (!run) ForgetRun(context);
    return run;
}

void SaveRun(const Context& context, const SavedRun& run) {
    const auto text = codec::ToJson(run);
    const Result<> saved = text ? context.Persist.Set(key, *text) : Fail(text.error());
    if (!saved) Logf("[auto] WARNING: Failed to save auto state: {}", saved.error());
}

void ForgetRun(const Context& context) {
    std::ignore = context.Persist.Delete(key);
}

}  // namespace morva::sm::automatic
