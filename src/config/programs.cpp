#include "config/programs.h"

#include <algorithm>

#include <unistd.h>

#include "codec/toml.h"
#include "config/store.h"
#include "diskwrite/writer.h"
#include "dtos/auto_program.h"
#include "dtos/defrost_program.h"
#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "files/file.h"
#include "sm/alarm/store.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::config {
namespace {

using dtos::AutoProgram;
using dtos::ProgramInfo;
using dtos::ProofingProgram;
using dtos::StorageProgram;

constexpr std::string_view extension = ".toml";

bool isPlainName(std::string_view name) {
    using namespace std::string_view_literals;
    return !name.empty() && name != "." && name.find_first_of("/\\:\0"sv) == name.npos && !utils::Contains(name, "..");
}

Result<Path> programPath(const Path& directory, std::string_view kind, std::string_view slot) {
    if (!isPlainName(kind) || !isPlainName(slot)) {
        return Fail("invalid program name: {}/{}", utils::Quote(kind), utils::Quote(slot));
    }
    return (directory / kind / slot).concat(extension);
}

dtos::DefrostType defrostTypeIn(const codec::Value& file) {
    StorageProgram program{.Defrost = {.Type = dtos::DefrostType::None}};
    if (!codec::Decode(file, program, codec::Format::Toml)) return dtos::DefrostType::None;
    program.Update();
    return program.Defrost.Type;
}

/// None for a damaged file.
std::optional<ProgramInfo> summarise(std::string_view text, std::string_view kind) {
    const auto file = files::Parse(text);
    ProgramInfo info;
    if (!file || !codec::Decode(*file, info, codec::Format::Toml)) return std::nullopt;
    info.UseHumidity =
        (info.EnableDehumidification || info.EnableHumidification) && (info.Type == "QXUV" || info.Type == "QXDA");
    if (kind == StorageProgram::Kind) info.DefrostType = defrostTypeIn(*file);
    return info;
}

Result<std::vector<ProgramInfo>> list(const Path& directory, std::string_view kind) {
    if (!isPlainName(kind)) return std::vector<ProgramInfo>();
    auto names = utils::ListDirectory(directory / kind);
    if (!names && names.error().IsNotFound()) return std::vector<ProgramInfo>();
    std::vector<ProgramInfo> programs;
    for (const std::string& name : TRY(names)) {
        if (!name.ends_with(extension)) continue;
        const auto text = utils::ReadFile(directory / kind / name);
        // Gone since the folder was read, or damaged as no file at all.
        if (!text && (text.error().IsNotFound() || utils::IsNoFileContent(text.error()))) continue;
        auto info = summarise(TRY(text), kind);
        if (!info) continue;
        info->Slot = name.substr(0, name.size() - extension.size());
        programs.push_back(std::move(*info));
    }
    return programs;
}

bool usesStorage(const AutoProgram& program, std::string_view slot) {
    const auto& after = program.After;
    return program.PreCooling.Program == slot || program.Retarding.Program == slot ||
           program.Storage1.Program == slot || (program.Storage2 && program.Storage2->Program == slot) ||
           (after && after->AddCoolingCurve && program.Cooling.Program == slot) ||
           (after && after->Mode == dtos::AfterMode::Storage && after->Program == slot);
}

std::string offeredType(const dtos::SystemConfig& system, std::string_view prefix) {
    for (const std::string& entry : system.AccessiblePrograms) {
        if (entry.starts_with(prefix)) return entry.substr(prefix.size());
    }
    return {};
}

std::vector<std::string> slotsOf(const std::vector<ProgramInfo>& programs) {
    std::vector<std::string> slots;
    for (const ProgramInfo& program : programs) slots.push_back(program.Slot);
    return slots;
}

}  // namespace

Programs::Programs(Store& config, diskwrite::Writer& writer, sm::alarm::Store& alarms, const platform::Clock& clock,
                   Path programsDir, Path presetsDir)
    : config(config),
      writer(writer),
      alarms(alarms),
      clock(clock),
      programsDir(std::move(programsDir)),
      presetsDir(std::move(presetsDir)) {}

void Programs::forgetListing(std::string_view kind) const {
    if (const auto found = listed.find(kind); found != listed.end()) listed.erase(found);
}

Result<std::vector<ProgramInfo>> Programs::ListPrograms(std::string_view kind) const {
    if (const auto found = listed.find(kind); found != listed.end()) return found->second;
    std::vector<ProgramInfo> programs = TRY(list(programsDir, kind));
    listed.emplace(kind, programs);
    return programs;
}

std::vector<ProgramInfo> Programs::GetPrograms(std::string_view kind) const {
    auto programs = ListPrograms(kind);
    if (!programs) Logf("[config] Cannot list the {} programs: {}", kind, programs.error());
    return std::move(programs).value_or(std::vector<ProgramInfo>());
}

std::vector<ProgramInfo> Programs::GetPresets(std::string_view kind) const {
    return list(presetsDir, kind).value_or(std::vector<ProgramInfo>());
}

bool Programs::IsDamaged(std::string_view kind, std::string_view slot) const {
    const auto path = programPath(programsDir, kind, slot);
    if (!path) return false;
    const auto text = utils::ReadFile(*path);
    return text ? !summarise(*text, kind) : utils::IsNoFileContent(text.error());
}

bool Programs::Has(std::string_view kind, std::string_view slot) const {
    const auto path = programPath(programsDir, kind, slot);
    return path && utils::TypeOf(*path) != std::filesystem::file_type::not_found;
}

template <class T>
std::shared_ptr<const T> Programs::DefaultProgram() const {
    T program = fresh<T>();
    std::ignore = check(program);
    return std::make_shared<const T>(std::move(program));
}

template <class T>
T Programs::fresh() const {
    T program;
    if constexpr (requires { program.Default(*defaults); }) {
        if (defaults) program.Default(*defaults);
    }
    return program;
}

template <class T>
Result<> Programs::check(T& program) const {
    if (!defaults) return Fail("defsMap must not be nil");
    if constexpr (requires { program.Update(); }) program.Update();
    if constexpr (requires { program.Check(*defaults); }) program.Check(*defaults);
    return {};
}

template <class T>
Result<std::shared_ptr<const T>> Programs::load(const Path& directory, std::string_view slot) const {
    T program = fresh<T>();
    const Path path = TRY(programPath(directory, T::Kind, slot));
    if (directory == programsDir) {
        files::File file(path, writer, clock);
        if (const files::Condition found = file.Load(program); found != files::Condition::Whole) {
            if (found == files::Condition::Damaged) {
                Logf("[config] Program file {} is damaged: {}", path, *file.Fault());
                forgetListing(T::Kind);
            }
            return Fail(*file.Fault());
        }
    } else {
        // The presets lie beside the program, and are never written.
        TRY(codec::Decode(TRY(files::Parse(TRY(utils::ReadFile(path)))), program, codec::Format::Toml));
    }
    TRY(check(program));
    return std::make_shared<const T>(std::move(program));
}

template <class T>
Result<std::shared_ptr<const T>> Programs::LoadProgram(std::string_view slot) const {
    return load<T>(programsDir, slot);
}

template <class T>
Result<std::shared_ptr<const T>> Programs::LoadPreset(std::string_view slot) const {
    return load<T>(presetsDir, slot);
}

template <class T>
Result<> Programs::SaveProgram(std::string_view slot, T program) {
    const Path path = TRY(programPath(programsDir, T::Kind, slot));
    TRY(check(program));
    forgetListing(T::Kind);
    if (const auto made = utils::MakeDirectories(path.parent_path()); !made) {
        return Wrap(made.error(), "failed to create folder {}", T::Kind);
    }
    // A damaged file in the slot is kept aside before the program goes over it.
    if (const auto saved = files::File(path, writer, clock).SaveNow(program); !saved) {
        return Wrap(saved.error(), "failed to save program {}", slot);
    }
    UpdateDefaultsMap();
    config.Changes.Publish(
        ChangeEvent{fmt::format("{}/{}", T::Kind, slot), std::make_shared<const T>(std::move(program))});
    return {};
}

Result<> Programs::DeleteProgram(std::string_view kind, std::string_view slot) {
    const Path path = TRY(programPath(programsDir, kind, slot));
    forgetListing(kind);
    TRY(writer.ChangeNow(path, [&]() -> Result<> {
        if (::unlink(path.c_str()) != 0) return FailErrno("remove", path.native());
        return {};
    }));
    UpdateDefaultsMap();
    config.Changes.Publish(DeleteEvent{fmt::format("{}/{}", kind, slot)});
    return {};
}

template <class Uses>
std::optional<std::string> Programs::firstAutoProgramThat(Uses uses) const {
    for (const ProgramInfo& info : GetPrograms(AutoProgram::Kind)) {
        const auto program = LoadProgram<AutoProgram>(info.Slot);
        if (program && uses(**program)) return "auto/" + info.Slot;
    }
    return std::nullopt;
}

std::optional<std::string> Programs::ProgramInUse(std::string_view kind, std::string_view slot, int mode) const {
    constexpr int autoMode = 0;
    constexpr int storageMode = 1;
    constexpr int proofingMode = 2;

    const auto general = config.General();
    // The program that the cabinet runs now, whichever types it offers.
    if (kind == StorageProgram::Kind && mode == storageMode && general->Storage.Program == slot)
        return "selected storage program";
    if (kind == ProofingProgram::Kind && mode == proofingMode && general->Proofing.Program == slot)
        return "selected proofing program";
    if (!general->System.Offers("AUTO")) return std::nullopt;

    if (kind == StorageProgram::Kind) {
        return firstAutoProgramThat([&](const AutoProgram& program) { return usesStorage(program, slot); });
    }
    if (kind == ProofingProgram::Kind) {
        return firstAutoProgramThat([&](const AutoProgram& program) { return program.Proofing.Program == slot; });
    }
    if (kind == AutoProgram::Kind) {
        if (mode == autoMode && general->AutoStart.Program == slot) return "active auto program";
        const auto schedule = config.SimpleSchedule();
        if (std::ranges::count(schedule->Days, slot, &dtos::SimpleScheduleDay::Program) > 0) return "auto schedule";
    }
    return std::nullopt;
}

bool Programs::EnsureValidProgramsIsSelected(dtos::GeneralConfig& general) const {
    using sm::alarm::Code;
    bool changed = false;
    const auto ensure = [&](std::string& selected, std::string_view kind, std::string_view title, Code missing) {
        const auto listed = ListPrograms(kind);
        if (!listed) {
            // Its programs are still there: the selection stays, and the next check tries again.
            Logf("[config] WARNING: Cannot list the {} programs, {} stays selected: {}", kind, utils::Quote(selected),
                 listed.error());
            return;
        }
        const std::vector<std::string> slots = slotsOf(*listed);
        if (std::ranges::count(slots, selected) > 0) return;
        if (!selected.empty() && IsDamaged(kind, selected)) {
            Logf("[config] WARNING: {} program {} cannot be read, it stays selected", title, utils::Quote(selected));
            return;
        }
        changed = true;
        if (slots.empty()) {
            Logf("[config] WARNING: No {} programs available!", kind);
            selected.clear();
            alarms.Set(missing);
        } else {
            Logf("[config] WARNING: {} program {} not found, selected first available", title, selected);
            selected = slots.front();
        }
    };
    ensure(general.AutoStart.Program, AutoProgram::Kind, "Auto", Code::AutoProgramMissing);
    ensure(general.Storage.Program, StorageProgram::Kind, "Storage", Code::StorageProgramMissing);
    ensure(general.Proofing.Program, ProofingProgram::Kind, "Proofing", Code::ProofingProgramMissing);
    return changed;
}

void Programs::UpdateDefaultsMap() {
    const auto general = config.General();
    // Without automatic programs the interface hides the two flags, so they say nothing.
    const bool heedFlags = general->System.Offers("AUTO");
    const auto first = [&](const std::vector<ProgramInfo>& programs, bool ProgramInfo::* accessible) {
        const auto found = heedFlags ? std::ranges::find_if(programs, accessible) : programs.begin();
        return found == programs.end() ? std::string() : found->Slot;
    };

    const auto storageListed = ListPrograms(StorageProgram::Kind);
    const auto proofingListed = ListPrograms(ProofingProgram::Kind);
    if (defaults && (!storageListed || !proofingListed)) {
        Logf("[config] Defaults kept: {}", (storageListed ? proofingListed : storageListed).error());
        return;
    }
    const std::vector<ProgramInfo> storage = storageListed.value_or(std::vector<ProgramInfo>());
    const std::vector<ProgramInfo> proofing = proofingListed.value_or(std::vector<ProgramInfo>());
    dtos::ProgramDefaults next{
        .StorageType = offeredType(general->System, "STORAGE_"),
        .ProofingType = offeredType(general->System, "PROOFING_"),
        .StorageProgramMan = first(storage, &ProgramInfo::UseInManual),
        .StorageProgramAuto = first(storage, &ProgramInfo::UseInAuto),
        .ProofingProgramMan = first(proofing, &ProgramInfo::UseInManual),
        .ProofingProgramAuto = first(proofing, &ProgramInfo::UseInAuto),
        .StorageSlots = slotsOf(storage),
        .ProofingSlots = slotsOf(proofing),
    };
    if (defaults && *defaults == next) return;

    using utils::Quote;
    Logf("[config] Defaults: storage(type={}, man={}, auto={}), proofing(type={}, man={}, auto={})",
         Quote(next.StorageType), Quote(next.StorageProgramMan), Quote(next.StorageProgramAuto),
         Quote(next.ProofingType), Quote(next.ProofingProgramMan), Quote(next.ProofingProgramAuto));
    defaults = std::make_shared<const dtos::ProgramDefaults>(std::move(next));
}

template <class T>
codec::Value Programs::newProgram(const std::string& basedOn) const {
    return basedOn.empty() ? codec::Encode(fresh<T>()) : codec::Encode(LoadPreset<T>(basedOn).value_or(nullptr));
}

codec::Value Programs::NewProgram(const std::string& kind, const std::string& basedOn) const {
    if (kind == StorageProgram::Kind) return newProgram<StorageProgram>(basedOn);
    if (kind == ProofingProgram::Kind) return newProgram<ProofingProgram>(basedOn);
    if (kind == AutoProgram::Kind) return newProgram<AutoProgram>(basedOn);
    return {};
}

template Result<std::shared_ptr<const StorageProgram>> Programs::LoadProgram(std::string_view) const;
template Result<std::shared_ptr<const ProofingProgram>> Programs::LoadProgram(std::string_view) const;
template Result<std::shared_ptr<const dtos::DefrostProgram>> Programs::LoadProgram(std::string_view) const;
template Result<std::shared_ptr<const AutoProgram>> Programs::LoadProgram(std::string_view) const;

template Result<std::shared_ptr<const StorageProgram>> Programs::LoadPreset(std::string_view) const;
template Result<std::shared_ptr<const ProofingProgram>> Programs::LoadPreset(std::string_view) const;
template Result<std::shared_ptr<const AutoProgram>> Programs::LoadPreset(std::string_view) const;

template std::shared_ptr<const StorageProgram> Programs::DefaultProgram() const;
template std::shared_ptr<const ProofingProgram> Programs::DefaultProgram() const;

template Result<> Programs::SaveProgram(std::string_view, StorageProgram);
template Result<> Programs::SaveProgram(std::string_view, ProofingProgram);
template Result<> Programs::SaveProgram(std::string_view, dtos::DefrostProgram);
template Result<> Programs::SaveProgram(std::string_view, AutoProgram);

}  // namespace morva::config
