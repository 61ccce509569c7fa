#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/value.h"
#include "config/events.h"
#include "dtos/general.h"
#include "dtos/program.h"
#include "files/file.h"
#include "platform/clock.h"
#include "utils/file.h"

namespace morva::diskwrite {
class Writer;
}

namespace morva::sm::alarm {
class Store;
}

namespace morva::config {

class Store;

/// The programs, one file per kind and slot, and the read-only presets. Each program file has one owner here, made
/// when the file is first listed or loaded: it reads the file once, counts an empty one as damaged and keeps a damaged
/// one aside, and saves and removes it through the writer. Nothing else writes the programs while the cabinet runs, so
/// what the owner last read or saved is what the file holds, or is about to. Owned by the dispatcher. `T` is one of
/// the four program records; `kind` is "storage", "proofing", "defrost" or "auto".
class Programs {
public:
    Programs(Store& config, diskwrite::Writer& writer, sm::alarm::Store& alarms, const platform::Clock& clock,
             Path programsDir, Path presetsDir);

    /// In byte order of the file names. A file that is damaged or that the system cannot read is left out, with its
    /// alarm; a folder that the system cannot read is a failure, since its programs are not lost.
    Result<std::vector<dtos::ProgramInfo>> ListPrograms(std::string_view kind) const;
    /// The same, for the interface: empty after a failure, which is logged.
    std::vector<dtos::ProgramInfo> GetPrograms(std::string_view kind) const;
    std::vector<dtos::ProgramInfo> GetPresets(std::string_view kind) const;

    /// Whether the slot has a file that is no program: damaged, or not readable by the system. Its slot stays
    /// selected, and a program of defaults runs in its place.
    bool IsDamaged(std::string_view kind, std::string_view slot) const;
    /// Whether the slot has a file, whatever it holds.
    bool Has(std::string_view kind, std::string_view slot) const;
    /// A program of defaults.
    template <class T>
    std::shared_ptr<const T> DefaultProgram() const;
    /// A program of defaults, for a program that is to run and cannot be loaded, with the alarm that names its file.
    template <class T>
    std::shared_ptr<const T> StandIn(std::string_view slot) const;

    template <class T>
    Result<std::shared_ptr<const T>> LoadProgram(std::string_view slot) const;
    template <class T>
    Result<std::shared_ptr<const T>> LoadPreset(std::string_view slot) const;

    /// Checks the program and queues it. Saves and deletions are refused once a restore has begun to put its files in
    /// place; the writer retries a write that fails, and the screens show it meanwhile.
    template <class T>
    Result<> SaveProgram(std::string_view slot, T program);
    Result<> DeleteProgram(std::string_view kind, std::string_view slot);

    /// Where the program is in use, if it is. `mode` is the number of the running mode.
    std::optional<std::string> ProgramInUse(std::string_view kind, std::string_view slot, int mode) const;

    /// Points each selection at an existing program, or raises an alarm. Returns whether `general` is to be saved.
    bool EnsureValidProgramsIsSelected(dtos::GeneralConfig& general) const;

    void UpdateDefaultsMap();
    /// Null until the configuration has been loaded.
    std::shared_ptr<const dtos::ProgramDefaults> GetProgramDefaults() const { return defaults; }

    /// A preset, or with `basedOn` empty a program of defaults. Null when there is no such thing.
    codec::Value NewProgram(const std::string& kind, const std::string& basedOn) const;

private:
    /// One program file and what it last held whole.
    struct Owned {
        files::File File;
        /// As TOML; none while the file is missing, damaged or unreadable. The program is made from it at each load,
        /// so that it takes the defaults and the slots of the moment.
        std::optional<codec::Value> Content;
        dtos::ProgramInfo Info;
    };
    /// The owners of one kind, by file name, and whether its folder has been read.
    struct Folder {
        std::map<std::string, Owned, std::less<>> Owners;
        bool Read = false;
    };

    template <class T>
    T fresh() const;
    template <class T>
    Result<> check(T& program) const;
    /// Reads the folder once. Null when it cannot be read.
    Result<Folder*> folderOf(std::string_view kind) const;
    Owned& ownerOf(Folder& folder, std::string_view kind, const std::string& name, bool judged) const;
    /// The owner of an existing file; a missing file is the failure.
    Result<Owned*> find(std::string_view kind, std::string_view slot) const;
    void judge(std::string_view kind, const std::string& name, Owned& owned) const;
    void mended(std::string_view kind, const std::string& name) const;
    template <class T>
    codec::Value newProgram(const std::string& basedOn) const;
    template <class Uses>
    std::optional<std::string> firstAutoProgramThat(Uses uses) const;

    Store& config;
    diskwrite::Writer& writer;
    sm::alarm::Store& alarms;
    const platform::Clock& clock;
    const Path programsDir;
    const Path presetsDir;
    std::shared_ptr<const dtos::ProgramDefaults> defaults;
    /// By kind: the four kinds only, whatever a caller asks for.
    mutable std::map<std::string, Folder, std::less<>> folders;
};

}  // namespace morva::config
