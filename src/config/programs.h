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

/// The programs, one file per kind and slot, and the read-only presets. Every call reads the disk, but for the list of
/// a kind's programs, which is read again once this class has saved or deleted one of them: it is the programs'
/// only writer while the cabinet runs. Owned by the dispatcher. `T` is one of the four program records; `kind` is
/// "storage", "proofing", "defrost" or "auto".
class Programs {
public:
    Programs(Store& config, diskwrite::Writer& writer, sm::alarm::Store& alarms, const platform::Clock& clock,
             Path programsDir, Path presetsDir);

    /// In byte order of the file names. Damaged files are left out; a folder or a file that the system cannot read
    /// is a failure, since its programs are not lost.
    Result<std::vector<dtos::ProgramInfo>> ListPrograms(std::string_view kind) const;
    /// The same, for the interface: empty after a failure, which is logged.
    std::vector<dtos::ProgramInfo> GetPrograms(std::string_view kind) const;
    std::vector<dtos::ProgramInfo> GetPresets(std::string_view kind) const;

    /// Whether the slot has a file that is there, readable and yet no program. Such a file is kept aside as
    /// ".corrupt-" when it is loaded, and its slot stays selected.
    bool IsDamaged(std::string_view kind, std::string_view slot) const;
    /// Whether the slot has a file, whatever it holds.
    bool Has(std::string_view kind, std::string_view slot) const;
    /// A program of defaults, for a slot whose file is damaged.
    template <class T>
    std::shared_ptr<const T> DefaultProgram() const;

    template <class T>
    Result<std::shared_ptr<const T>> LoadProgram(std::string_view slot) const;
    template <class T>
    Result<std::shared_ptr<const T>> LoadPreset(std::string_view slot) const;

    /// Checks the program, writes it at once and announces it as checked. Saves and deletions are refused once a
    /// restore has begun to put its files in place.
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
    template <class T>
    T fresh() const;
    template <class T>
    Result<> check(T& program) const;
    template <class T>
    Result<std::shared_ptr<const T>> load(const Path& directory, std::string_view slot) const;
    void forgetListing(std::string_view kind) const;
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
    /// By kind. Each save of the general configuration checks its selections against these, and a read of every
    /// program file each time would hold up the dispatcher.
    mutable std::map<std::string, std::vector<dtos::ProgramInfo>, std::less<>> listed;
};

}  // namespace morva::config
