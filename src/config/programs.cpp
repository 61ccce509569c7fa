/*
 * Keeps the program files of each kind: finds, judges, loads, saves and deletes them, and raises
 * or clears their alarms. A kind's folder is listed on first use, and its files then have owners
 * that hold the parsed content; lists and loads work from these, while presets are read from the
 * disk. An owner without content marks a file that could not be used. Saving and deleting change
 * the owner, then the shared defaults, and then publish an event. UpdateDefaultsMap must have run
 * before a program can be loaded or saved, as check fails without defaults.
 */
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

// Kind and slot become parts of a path, so separators and double dots are refused: 3 and a.b pass,
// a/b and a..b do not. The sv suffix matters, since without it the set would end before its NUL
// instead of containing it.
bool isPlainName(std::string_view name) {
    using namespace std::string_view_literals;
    return !name.empty() && name != "." && name.find_first_of("/\\:\0"sv) == name.npos && !utils::Contains(name, "..");
}

Result<Path> programPath(const Path& directory, std::string_view kind, std::string_view slot) {
    if (!isPlainName(kind) || !isPlainName(slot)) {
        return Fail("invalid program name: {}/{}", utils::Quote(kind), utils::Quote(slot));
    }
    // concat adds to the slot as it is: a.b becomes a.b.toml, where replace_extension would give
    // a.toml.
    return (directory / kind / slot).concat(extension);
}

/// A program file is read as every file is: a number outside its field's range is held within it, and what it was is
/// told in `bounded`; the rest of the program still counts.
template <class T>
Result<> readFile(const codec::Value& file, T& program, std::vector<Error>& bounded) {
    return codec::DecodeBounding(file, program, codec::Format::Toml, bounded);
}

template <class T>
Result<> readFile(const codec::Value& file, T& program) {
    std::vector<Error> bounded;
    return readFile(file, program, bounded);
}

// Begins with None rather than whatever the record starts with, and a file that does not decode
// gives None as well. Update may still settle the type, as it does for a loaded program.
dtos::DefrostType defrostTypeIn(const codec::Value& file) {
    StorageProgram program{.Defrost = {.Type = dtos::DefrostType::None}};
    if (!readFile(file, program)) return dtos::DefrostType::None;
    program.Update();
    return program.Defrost.Type;
}

// Asked before folderOf, decodesAs or alarmOf meets a kind from outside: folderOf would make an
// entry for whatever name it is given, and the other two treat an unknown kind as their last case.
bool isKind(std::string_view kind) {
    return kind == StorageProgram::Kind || kind == ProofingProgram::Kind || kind == dtos::DefrostProgram::Kind ||
           kind == AutoProgram::Kind;
}

Result<> decodesAs(const codec::Value& file, std::string_view kind, std::vector<Error>& bounded) {
    const auto as = [&]<class T>(T program) { return readFile(file, program, bounded); };
    if (kind == StorageProgram::Kind) return as(StorageProgram());
    if (kind == ProofingProgram::Kind) return as(ProofingProgram());
    if (kind == dtos::DefrostProgram::Kind) return as(dtos::DefrostProgram());
    return as(AutoProgram());
}

/// What a list shows of a program file; a failure when it holds no program of its kind. The program is read as a load
/// reads it, so that the list and the load agree on every field.
Result<ProgramInfo> summarise(const codec::Value& file, std::string_view kind, std::string_view name,
                              std::vector<Error>& bounded) {
    TRY(decodesAs(file, kind, bounded));
    ProgramInfo info;
    TRY(readFile(file, info));
    // Needs a name that ends in the extension, or the subtraction would wrap around: 3.toml gives
    // slot 3.
    info.Slot = name.substr(0, name.size() - extension.size());
    info.UseHumidity =
        (info.EnableDehumidification || info.EnableHumidification) && (info.Type == "QXUV" || info.Type == "QXDA");
    if (kind == StorageProgram::Kind) info.DefrostType = defrostTypeIn(file);
    return info;
}

/// A file name of the folder that names a slot.
bool isProgramFile(std::string_view name) {
    // The suffix is tested first, so that the subtraction cannot wrap around. A file named just
    // .toml has an empty slot and does not count.
    return name.ends_with(extension) && isPlainName(name.substr(0, name.size() - extension.size()));
}

/// The presets lie beside the program, and are never written.
std::vector<ProgramInfo> listPresets(const Path& directory, std::string_view kind) {
    std::vector<ProgramInfo> presets;
    if (!isKind(kind)) return presets;
    for (const std::string& name : utils::ListDirectory(directory / kind).value_or(std::vector<std::string>())) {
        if (!isProgramFile(name)) continue;
        const auto text = utils::ReadFile(directory / kind / name);
        const auto file = text ? files::Parse(*text) : Fail(text.error());
        std::vector<Error> bounded;
        if (auto info = file ? summarise(*file, kind, name, bounded) : Fail(file.error()))
            presets.push_back(std::move(*info));
    }
    return presets;
}

/// How the alarm of a program file names it.
std::string deviceOf(std::string_view kind, std::string_view name) {
    // The name includes the extension, as in programs/storage/3.toml. Setting and clearing must
    // build the same text, or an alarm would outlive its cause.
    return fmt::format("programs/{}/{}", kind, name);
}

sm::alarm::Code alarmOf(std::string_view kind) {
    using sm::alarm::Code;
    if (kind == StorageProgram::Kind) return Code::StorageProgramInvalid;
    if (kind == ProofingProgram::Kind) return Code::ProofingProgramInvalid;
    if (kind == AutoProgram::Kind) return Code::AutoProgramInvalid;
    // A defrost program has no code of its own: it is a damaged file like any other.
    return Code::DatabaseCorruptAlarm;
}

// The cooling program counts only when After adds a cooling curve, and After's own program only in
// storage mode; otherwise the record may name them without using them.
bool usesStorage(const AutoProgram& program, std::string_view slot) {
    const auto& after = program.After;
    return program.PreCooling.Program == slot || program.Retarding.Program == slot ||
           program.Storage1.Program == slot || (program.Storage2 && program.Storage2->Program == slot) ||
           (after && after->AddCoolingCurve && program.Cooling.Program == slot) ||
           (after && after->Mode == dtos::AfterMode::Storage && after->Program == slot);
}

// The first entry with the prefix wins: with STORAGE_, an entry STORAGE_X gives X. Empty when none
// has it.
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

// Lists a kind's folder once and makes owners for the program files in it. A folder that does not
// exist is an empty one. After another failure Read stays false, so that the next call tries
// again, yet the entry in folders remains: find and UpdateDefaultsMap look it up without a check.
Result<Programs::Folder*> Programs::folderOf(std::string_view kind) const {
    auto found = folders.find(kind);
    if (found == folders.end()) found = folders.emplace(std::string(kind), Folder()).first;
    Folder& folder = found->second;
    if (folder.Read) return &folder;

    const auto names = utils::ListDirectory(programsDir / kind);
    if (!names && !names.error().IsNotFound()) return Fail(names.error());
    for (const std::string& name : names.value_or(std::vector<std::string>())) {
        // A file that already has an owner, from a save or from a find while the folder could not
        // be listed, keeps it and is not judged again.
        if (isProgramFile(name)) ownerOf(folder, kind, name, true);
    }
    folder.Read = true;
    return &folder;
}

// Judges a file only when its owner is made here, so that repeated lookups neither read it again
// nor repeat its alarm. SaveProgram passes false, as what the file held is about to be replaced.
Programs::Owned& Programs::ownerOf(Folder& folder, std::string_view kind, const std::string& name, bool judged) const {
    const auto [found, made] =
        folder.Owners.try_emplace(name, Owned{files::File(programsDir / kind / name, writer, clock)});
    if (made && judged) judge(kind, name, found->second);
    return found->second;
}

// Gives the owner of a slot's file, which may be damaged: a caller that needs the program has to
// look at Content. It fails for a bad name, an unknown kind or a file that is not there.
Result<Programs::Owned*> Programs::find(std::string_view kind, std::string_view slot) const {
    const Path path = TRY(programPath(programsDir, kind, slot));
    if (!isKind(kind)) return Fail("Unknown program type: {}", kind);
    const std::string name = path.filename().native();
    const auto listed = folderOf(kind);
    // A folder that cannot be listed has not lost its programs: each is found by its name until it can be. Once it is
    // read, the owners are what it holds, or will hold once the writer has been.
    Folder& folder = listed ? **listed : folders.find(kind)->second;
    // Answered from memory: a file put into the folder by other means after the listing is not
    // found.
    if (listed && !folder.Owners.contains(name)) {
        return FailSystem(std::make_error_code(std::errc::no_such_file_or_directory), "open", path.native());
    }
    ownerOf(folder, kind, name, true);
    const auto found = folder.Owners.find(name);
    Owned& owned = found->second;
    // A worn card may read it on another try.
    if (!owned.Content && owned.File.State() == files::Condition::Unreadable) judge(kind, name, owned);
    if (owned.Content || owned.File.State() != files::Condition::Missing) return &owned;
    // Only files that are there have owners, whatever slots are asked for.
    Failure missing = Fail(*owned.File.Fault());
    // The failure is made first, because the erase destroys owned and the fault it holds.
    folder.Owners.erase(found);
    return missing;
}

// Reads the file anew and settles the owner's content, its info and its alarm together. Content is
// set only for a usable program, which is what the other methods go by.
void Programs::judge(std::string_view kind, const std::string& name, Owned& owned) const {
    codec::Value content;
    owned.Content.reset();
    if (owned.File.Load(content) == files::Condition::Whole) {
        std::vector<Error> bounded;
        auto info = summarise(content, kind, name, bounded);
        if (info) {
            owned.Info = std::move(*info);
            owned.Content = std::move(content);
            if (bounded.empty()) {
                mended(kind, name);
                return;
            }
            // The program runs, within its ranges; the file still says what this program never wrote.
            for (const Error& number : bounded) Logf("[config] Program file {}: {}", owned.File.Name(), number);
            const std::string device = deviceOf(kind, name);
            alarms.Set(alarmOf(kind), {.Device = device,
                                       .Text = fmt::format("{} holds a number outside its range ({}): it runs "
                                                           "with the number held within it",
                                                           device, bounded.front())});
            return;
        }
        // The file was parsed but is no program of this kind. The alarm below takes its reason
        // from Fault, so the file has to be told.
        owned.File.Reject(std::move(info).error());
    }
    // No alarm for a file that is gone: find drops its owner, and StandIn raises the alarm if the
    // program is to run.
    if (owned.File.State() == files::Condition::Missing) return;

    const std::string device = deviceOf(kind, name);
    const std::string_view what = owned.File.State() == files::Condition::Unreadable ? "cannot be read" : "is damaged";
    Logf("[config] Program file {} {}: {}", owned.File.Name(), what, *owned.File.Fault());
    alarms.Set(alarmOf(kind), {.Device = device,
                               .Text = fmt::format("{} {} ({}): where it is to run, a program "
                                                   "of defaults runs in its place",
                                                   device, what, *owned.File.Fault())});
}

void Programs::mended(std::string_view kind, const std::string& name) const {
    alarms.Clear(alarmOf(kind), deviceOf(kind, name));
}

// Fails only when the folder cannot be listed, which some callers must tell from an empty one; an
// unknown kind gives an empty list. Damaged files are left out, and show up through IsDamaged or
// the owners.
Result<std::vector<ProgramInfo>> Programs::ListPrograms(std::string_view kind) const {
    std::vector<ProgramInfo> programs;
    if (!isKind(kind)) return programs;
    for (const auto& [name, owned] : TRY(folderOf(kind))->Owners) {
        if (owned.Content) programs.push_back(owned.Info);
    }
    return programs;
}

std::vector<ProgramInfo> Programs::GetPrograms(std::string_view kind) const {
    auto programs = ListPrograms(kind);
    if (!programs) Logf("[config] Cannot list the {} programs: {}", kind, programs.error());
    return std::move(programs).value_or(std::vector<ProgramInfo>());
}

std::vector<ProgramInfo> Programs::GetPresets(std::string_view kind) const {
    return listPresets(presetsDir, kind);
}

bool Programs::IsDamaged(std::string_view kind, std::string_view slot) const {
    const auto owned = find(kind, slot);
    return owned && !(*owned)->Content;
}

// True for a damaged file too: the slot is taken, even if its program cannot be loaded.
bool Programs::Has(std::string_view kind, std::string_view slot) const {
    return find(kind, slot).has_value();
}

template <class T>
std::shared_ptr<const T> Programs::DefaultProgram() const {
    T program = fresh<T>();
    // Without defaults, check fails before it touches the program. A program has to come back in
    // that case too, so the result is ignored.
    std::ignore = check(program);
    return std::make_shared<const T>(std::move(program));
}

// For a program that is to run but does not load; it gives one in every case. A missing file gets
// its alarm here, under the device text that a later save clears. A damaged one has its alarm from
// judge, and a name that could be no file is only logged.
template <class T>
std::shared_ptr<const T> Programs::StandIn(std::string_view slot) const {
    if (slot.empty()) {
        // Such as an automatic phase whose program is gone, with none left that could take its place.
        alarms.Set(alarmOf(T::Kind), {.Text = fmt::format("No {} program is named where one is to run: a program of "
                                                          "defaults runs in its place",
                                                          T::Kind)});
    } else if (const auto owned = find(T::Kind, slot); !owned && isPlainName(slot)) {
        const std::string device = deviceOf(T::Kind, fmt::format("{}{}", slot, extension));
        alarms.Set(alarmOf(T::Kind), {.Device = device,
                                      .Text = fmt::format("{} is missing: a program of defaults runs "
                                                          "in its place",
                                                          device)});
    }
    Logf("[config] The {} program {} cannot be loaded: a program of defaults runs in its place", T::Kind,
         utils::Quote(slot));
    return DefaultProgram<T>();
}

template <class T>
T Programs::fresh() const {
    T program;
    if constexpr (requires { program.Default(*defaults); }) {
        if (defaults) program.Default(*defaults);
    }
    return program;
}

// Completes a program in place, after decoding and before saving alike. Update and Check are
// called only on types that have them, and in this order, so that Check sees what Update changed.
template <class T>
Result<> Programs::check(T& program) const {
    if (!defaults) return Fail("defsMap must not be nil");
    if constexpr (requires { program.Update(); }) program.Update();
    if constexpr (requires { program.Check(*defaults); }) program.Check(*defaults);
    return {};
}

// Decodes the owner's content over a fresh program, so that what the file leaves out keeps its
// default. The disk is read only if find has to list the folder or retry the file.
template <class T>
Result<std::shared_ptr<const T>> Programs::LoadProgram(std::string_view slot) const {
    const Owned& owned = *TRY(find(T::Kind, slot));
    if (!owned.Content) return Fail(*owned.File.Fault());
    T program = fresh<T>();
    TRY(readFile(*owned.Content, program));
    TRY(check(program));
    return std::make_shared<const T>(std::move(program));
}

template <class T>
Result<std::shared_ptr<const T>> Programs::LoadPreset(std::string_view slot) const {
    T program = fresh<T>();
    const Path path = TRY(programPath(presetsDir, T::Kind, slot));
    TRY(readFile(TRY(files::Parse(TRY(utils::ReadFile(path)))), program));
    TRY(check(program));
    return std::make_shared<const T>(std::move(program));
}

// What can be refused is checked before the file is touched. Content and Info change only after
// the file's Save has succeeded, so that a failed one leaves the earlier program listed.
template <class T>
Result<> Programs::SaveProgram(std::string_view slot, T program) {
    const Path path = TRY(programPath(programsDir, T::Kind, slot));
    TRY(check(program));
    if (const auto made = utils::MakeDirectories(path.parent_path()); !made) {
        return Wrap(made.error(), "failed to create folder {}", T::Kind);
    }
    const std::string name = path.filename().native();
    const codec::Value content = codec::Encode(program, codec::Format::Toml);
    std::vector<Error> bounded;
    // Reads the encoded program back as a load would, so that one which does not decode again is
    // refused before it replaces the file.
    ProgramInfo info = TRY(summarise(content, T::Kind, name, bounded));
    // Not folderOf: a save must work even when the folder cannot be listed. Read is left as it is,
    // and a later listing keeps the owner made here.
    Folder& folder = folders.try_emplace(std::string(T::Kind)).first->second;
    // A damaged file in the slot is kept aside before the program goes over it.
    Owned& owned = ownerOf(folder, T::Kind, name, false);
    if (const auto saved = owned.File.Save(program); !saved)
        return Wrap(saved.error(), "failed to save program {}", slot);
    owned.Content = content;
    owned.Info = std::move(info);
    mended(T::Kind, name);

    // Before the event, so that whoever handles it meets the new defaults.
    UpdateDefaultsMap();
    config.Changes.Publish(
        ChangeEvent{fmt::format("{}/{}", T::Kind, slot), std::make_shared<const T>(std::move(program))});
    return {};
}

Result<> Programs::DeleteProgram(std::string_view kind, std::string_view slot) {
    const Path path = TRY(programPath(programsDir, kind, slot));
    if (writer.IsSuspended(path)) return Fail("a backup is being restored; the cabinet restarts in a moment");
    TRY(find(kind, slot));
    // Lists follow the owners, so the slot is free at once, whenever the writer gets to remove the
    // file. A damaged program can be deleted as well, since find returns its owner.
    folders.find(kind)->second.Owners.erase(path.filename().native());
    writer.Remove(path);
    mended(kind, path.filename().native());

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

// Says what uses a program, or nothing when it is free. A selected program counts only in the mode
// that matches its kind; use by an automatic program or the schedule counts in every mode, but
// only where automatic programs are offered. Defrost programs are never reported.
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

// Changes only the record passed in, and returns whether it had to step in; storing the record is
// up to the caller. With slots 1 and 2 listed, a selected 7 that is not there becomes 1. With no
// slots it is cleared and the alarm is set.
bool Programs::EnsureValidProgramsIsSelected(dtos::GeneralConfig& general) const {
    using sm::alarm::Code;
    bool changed = false;
    const auto ensure = [&](std::string& selected, std::string_view kind, std::string_view title, Code missing) {
        // ListPrograms, not GetPrograms: a folder that cannot be listed must not look like one
        // without programs, or the selection would be lost.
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

// Builds the defaults that fresh and check hand to the programs, from the general settings and the
// present lists. Saving and deleting run it again, as either may change which slot comes first.
void Programs::UpdateDefaultsMap() {
    const auto general = config.General();
    // Without automatic programs the interface hides the two flags, so they say nothing.
    const bool heedFlags = general->System.Offers("AUTO");
    const auto first = [&](const std::vector<ProgramInfo>& programs, bool ProgramInfo::* accessible) {
        // With the flags unheeded the first program serves, whatever it says. With them heeded
        // there may be no match, and the slot is empty.
        const auto found = heedFlags ? std::ranges::find_if(programs, accessible) : programs.begin();
        return found == programs.end() ? std::string() : found->Slot;
    };

    const auto storageListed = ListPrograms(StorageProgram::Kind);
    const auto proofingListed = ListPrograms(ProofingProgram::Kind);
    // Earlier defaults are kept rather than replaced by ones that lack programs. When there are
    // none yet, it goes on with empty lists, because without defaults no program could be loaded
    // or saved.
    if (defaults && (!storageListed || !proofingListed)) {
        Logf("[config] Defaults kept: {}", (storageListed ? proofingListed : storageListed).error());
        return;
    }
    const std::vector<ProgramInfo> storage = storageListed.value_or(std::vector<ProgramInfo>());
    const std::vector<ProgramInfo> proofing = proofingListed.value_or(std::vector<ProgramInfo>());
    // A slot whose file is damaged is not gone: an automatic program that names it keeps it, and runs a program of
    // defaults in its place, with the alarm that names the file, until the file is mended.
    const auto slotsThere = [&](std::string_view kind, const std::vector<ProgramInfo>& listed) {
        std::vector<std::string> slots = slotsOf(listed);
        // The entry is there even if the listing failed, since ListPrograms went through folderOf.
        for (const auto& [name, owned] : folders.find(kind)->second.Owners) {
            if (!owned.Content) slots.push_back(name.substr(0, name.size() - extension.size()));
        }
        return slots;
    };
    dtos::ProgramDefaults next{
        .StorageType = offeredType(general->System, "STORAGE_"),
        .ProofingType = offeredType(general->System, "PROOFING_"),
        .StorageProgramMan = first(storage, &ProgramInfo::UseInManual),
        .StorageProgramAuto = first(storage, &ProgramInfo::UseInAuto),
        .ProofingProgramMan = first(proofing, &ProgramInfo::UseInManual),
        .ProofingProgramAuto = first(proofing, &ProgramInfo::UseInAuto),
        .StorageSlots = slotsThere(StorageProgram::Kind, storage),
        .ProofingSlots = slotsThere(ProofingProgram::Kind, proofing),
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

// Defrost programs give null, as an unknown kind does. So there is no preset or default program to
// instantiate for them below.
codec::Value Programs::NewProgram(const std::string& kind, const std::string& basedOn) const {
    if (kind == StorageProgram::Kind) return newProgram<StorageProgram>(basedOn);
    if (kind == ProofingProgram::Kind) return newProgram<ProofingProgram>(basedOn);
    if (kind == AutoProgram::Kind) return newProgram<AutoProgram>(basedOn);
    return {};
}

// The member templates are defined in this source file, so other files can link only to the types
// instantiated here. A new kind of program needs its lines here, besides its cases in isKind,
// decodesAs and alarmOf.
template Result<std::shared_ptr<const StorageProgram>> Programs::LoadProgram(std::string_view) const;
template Result<std::shared_ptr<const ProofingProgram>> Programs::LoadProgram(std::string_view) const;
template Result<std::shared_ptr<const dtos::DefrostProgram>> Programs::LoadProgram(std::string_view) const;
template Result<std::shared_ptr<const AutoProgram>> Programs::LoadProgram(std::string_view) const;

template Result<std::shared_ptr<const StorageProgram>> Programs::LoadPreset(std::string_view) const;
template Result<std::shared_ptr<const ProofingProgram>> Programs::LoadPreset(std::string_view) const;
template Result<std::shared_ptr<const AutoProgram>> Programs::LoadPreset(std::string_view) const;

template std::shared_ptr<const StorageProgram> Programs::DefaultProgram() const;
template std::shared_ptr<const ProofingProgram> Programs::DefaultProgram() const;
template std::shared_ptr<const StorageProgram> Programs::StandIn(std::string_view) const;
template std::shared_ptr<const ProofingProgram> Programs::StandIn(std::string_view) const;
template std::shared_ptr<const AutoProgram> Programs::StandIn(std::string_view) const;

template Result<> Programs::SaveProgram(std::string_view, StorageProgram);
template Result<> Programs::SaveProgram(std::string_view, ProofingProgram);
template Result<> Programs::SaveProgram(std::string_view, dtos::DefrostProgram);
template Result<> Programs::SaveProgram(std::string_view, AutoProgram);

}  // namespace morva::config
