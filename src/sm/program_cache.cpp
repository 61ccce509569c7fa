#include "sm/program_cache.h"

#include "dtos/auto_program.h"
#include "dtos/defrost_program.h"
#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::sm {
namespace {

// Only a defrost program falls back to defaults, which Get then keeps like a loaded record. For
// the other kinds a failed load gives none.
template <class T>
Program loadAs(const config::Programs& store, const std::string& slot) {
    auto loaded = store.LoadProgram<T>(slot);
    if (loaded) return std::move(*loaded);
    if constexpr (std::same_as<T, dtos::DefrostProgram>) {
        Logf("[sm] WARNING: No defrost program found, using defaults");
        return std::make_shared<const T>();
    } else {
        Logf("[sm] Error loading {} program {}: {}", T::Kind, utils::Quote(slot), loaded.error());
        return {};
    }
}

}  // namespace

Program ProgramCache::Get(std::string_view kind, const std::string& slot) {
    const std::string name = fmt::format("{}/{}", kind, slot);
    if (const auto found = entries.find(name); found != entries.end() && !found->second.Deleted) {
        return found->second.Record;
    }
    Program loaded = load(kind, slot);
    // A failed load leaves a hidden record in place for Replace to return. A successful one
    // overwrites it and clears its mark.
    if (IsSome(loaded)) entries[name] = {loaded};
    return loaded;
}

Program ProgramCache::StandIn(std::string_view kind, const std::string& slot) {
    Program standIn;
    if (kind == dtos::StorageProgram::Kind) standIn = store.StandIn<dtos::StorageProgram>(slot);
    if (kind == dtos::ProofingProgram::Kind) standIn = store.StandIn<dtos::ProofingProgram>(slot);
    if (kind == dtos::AutoProgram::Kind) standIn = store.StandIn<dtos::AutoProgram>(slot);
    if (IsSome(standIn)) entries[fmt::format("{}/{}", kind, slot)] = {standIn, true};
    return standIn;
}

Program ProgramCache::load(std::string_view kind, const std::string& slot) const {
    if (kind == dtos::StorageProgram::Kind) return loadAs<dtos::StorageProgram>(store, slot);
    if (kind == dtos::ProofingProgram::Kind) return loadAs<dtos::ProofingProgram>(store, slot);
    if (kind == dtos::DefrostProgram::Kind) return loadAs<dtos::DefrostProgram>(store, slot);
    if (kind == dtos::AutoProgram::Kind) return loadAs<dtos::AutoProgram>(store, slot);
    return {};
}

Program ProgramCache::Replace(const std::string& name, Program saved) {
    const auto found = entries.find(name);
    return found == entries.end() ? Program() : std::exchange(found->second, {std::move(saved)}).Record;
}

void ProgramCache::Delete(const std::string& name) {
    if (const auto found = entries.find(name); found != entries.end()) found->second.Deleted = true;
}

Program SavedProgram(const config::ChangeEvent& event) {
    if (auto program = event.As<dtos::StorageProgram>()) return program;
    if (auto program = event.As<dtos::ProofingProgram>()) return program;
    if (auto program = event.As<dtos::DefrostProgram>()) return program;
    if (auto program = event.As<dtos::AutoProgram>()) return program;
    return {};
}

}  // namespace morva::sm
