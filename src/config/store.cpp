#include "config/store.h"

#include <algorithm>

#include "codec/toml.h"
#include "diskwrite/writer.h"
#include "dtos/settings.h"
#include "files/corrupt.h"
#include "utils/log.h"

namespace morva::config {
namespace {

constexpr std::string_view generalFile = "config.toml";
constexpr std::string_view equipmentFile = "equipment-config.toml";
constexpr std::string_view scheduleFile = "auto-schedule.toml";
constexpr std::string_view simpleScheduleFile = "simple-auto-schedule.toml";
constexpr std::string_view timersFile = "timers.toml";
constexpr std::string_view serverSettingsFile = "server-settings.toml";

struct ScheduleSave {
    int FileVersion = 1;
    dtos::ScheduleConfig Config;

    static constexpr auto Fields() {
        return std::tuple{Field(&ScheduleSave::FileVersion, "file_version"),
                          Field(&ScheduleSave::Config, "").Embedded()};
    }
};

/// Only whether the file holds an auto schedule at all: one that does not is none for the browsers too.
struct ScheduleKeys {
    std::optional<std::vector<dtos::Schedule>> Schedules;
    std::optional<std::vector<std::int64_t>> VacationDays;

    static constexpr auto Fields() {
        return std::tuple{Field(&ScheduleKeys::Schedules, "schedules"),
                          Field(&ScheduleKeys::VacationDays, "vacation_days")};
    }
};

/// Only whether the file lists the general-purpose timers: defaults that it does not hold are to be written into it.
struct GPTimerKeys {
    std::optional<std::vector<dtos::GPTimerConfig>> GPTimers;

    static constexpr auto Fields() { return std::tuple{Field(&GPTimerKeys::GPTimers, "gpTimers")}; }
};

struct SavedTimers {
    std::vector<dtos::Timer> Timers;

    static constexpr auto Fields() { return std::tuple{Field(&SavedTimers::Timers, "timers")}; }
};

void logFailedLoad(const Path& path, const Error& error, std::string_view consequence = {}) {
    Logf("[config] Failed to load {}: {}{}", utils::Quote(path.native()), error, consequence);
}

/// For the files that need not exist. Returns whether it was read without fault.
template <class T>
bool readOptional(const Path& path, T& record) {
    const Result<> read = codec::DecodeTomlFile(path, record);
    if (!read && !read.error().IsNotFound()) logFailedLoad(path, read.error());
    return read.has_value();
}

bool areUsable(const std::vector<dtos::GPTimerConfig>& timers, bool listed) {
    constexpr int maxPulseSeconds = 3600;

    if (!listed || timers.size() != dtos::GPTimerCount) {
        Logf("[config] Initializing GPTimers (was nil or wrong length: {})", listed ? timers.size() : 0);
        return false;
    }
    for (std::size_t i = 0; i < timers.size(); ++i) {
        const dtos::GPTimerConfig& timer = timers[i];
        if (timer.Action < dtos::GPTimerAction::None || timer.Action > dtos::GPTimerAction::PulseOutputWhenDone) {
            Logf("[config] GP timer {} has invalid action {}, forcing reset", i, static_cast<int>(timer.Action));
            return false;
        }
        if (timer.PulseDuration < 0 || timer.PulseDuration > maxPulseSeconds) {
            Logf("[config] GP timer {} has invalid pulse duration {}, forcing reset", i, timer.PulseDuration);
            return false;
        }
    }
    return true;
}

template <class T>
std::shared_ptr<const T> share(T record) {
    return std::make_shared<const T>(std::move(record));
}

/// Only the name: the general configuration holds the lock PIN.
std::string describe(const Event& event) {
    return std::visit([](const auto& held) { return held.Name; }, event);
}

}  // namespace

Result<std::string> LoadTimezoneEarly(const Path& dataDir) {
    dtos::GeneralConfig general;
    const auto text = utils::ReadFile(dataDir / generalFile);
    if (!text && !text.error().IsNotFound()) return Fail(text.error());
    // Damage is reported when the file is loaded in earnest.
    if (text) std::ignore = codec::FromToml(*text, general);
    return general.System.Tz;
}

Store::Store(const Path& workDir, const Path& dataDir, diskwrite::Writer& writer, sm::alarm::Store& alarms,
             const platform::Clock& clock)
    : Changes("config", describe),
      Programs(*this, writer, alarms, clock, dataDir / "programs", workDir / "presets"),
      defaultConfig(workDir / "default-config.toml"),
      dataDir(dataDir),
      writer(writer),
      clock(clock) {}

Result<> Store::Load() {
    Logf("[config] Loading {}", serverSettingsFile);
    dtos::ServerSettings serverSettings;
    if (const auto read = codec::DecodeTomlFile(dataDir / serverSettingsFile, serverSettings); !read) {
        logFailedLoad(dataDir / serverSettingsFile, read.error());
    }

    Logf("[config] Loading {}", defaultConfig.filename());
    dtos::GeneralConfig stored = loadGeneral();
    general = share(stored);
    if (Programs.EnsureValidProgramsIsSelected(stored)) {
        general = share(stored);
        const bool save =
            !keepOnlyInMemory && !unkept.contains(dataDir / generalFile) && !unreadable.contains(dataDir / generalFile);
        // The equipment below must load whatever happens here: without it the cabinet could not be controlled.
        if (const auto saved = save ? saveConfig(std::move(stored)) : Result<>(); !saved) {
            Logf("[config] Failed to save the programs chosen in place of missing ones: {}", saved.error());
        }
    }

    Logf("[config] Loading {}", equipmentFile);
    equipment = share(loadEquipment());

    Logf("[config] Loading {}", scheduleFile);
    if (ScheduleSave saved; readOptional(dataDir / scheduleFile, saved)) {
        ScheduleKeys keys;
        std::ignore = codec::DecodeTomlFile(dataDir / scheduleFile, keys);
        schedule = keys.Schedules || keys.VacationDays ? share(std::move(saved.Config)) : nullptr;
    }

    Logf("[config] Loading {}", simpleScheduleFile);
    dtos::SimpleSchedule simple;
    readOptional(dataDir / simpleScheduleFile, simple);
    simpleSchedule = share(std::move(simple));

    Programs.UpdateDefaultsMap();
    loaded = true;
    return {};
}

dtos::GeneralConfig Store::loadGeneral() {
    const Path path = dataDir / generalFile;
    keepOnlyInMemory = false;
    auto text = utils::ReadFile(path);
    if (!text && text.error().IsNotFound()) {
        if (const auto copied = utils::CopyFile(defaultConfig, path); !copied) {
            Logf("[config] Cannot make {} from {}: {} - running on defaults", path, defaultConfig, copied.error());
            // So that the next start makes it from the template after all.
            keepOnlyInMemory = true;
        } else {
            Logf("[config] Created default config toml file");
        }
        text = utils::ReadFile(path);
    }

    dtos::GeneralConfig record;
    bool listsTimers = true;
    if (!text) {
        // Whatever the file holds is not lost: it is the one thing that is never saved over now.
        if (!text.error().IsNotFound()) {
            Logf("[config] Cannot load {}: {} - running on defaults, and saving nothing over it", path, text.error());
            unreadable.insert(path);
        }
    } else if (const auto read = codec::FromToml(*text, record); !read || utils::Trim(*text).empty()) {
        logFailedLoad(path, read ? Error("the file is empty") : read.error(), " - using defaults");
        keepDamaged(path);
    } else {
        GPTimerKeys keys;
        std::ignore = codec::FromToml(*text, keys);
        listsTimers = keys.GPTimers.has_value();
    }
    record.Update();

    if (!areUsable(record.GPTimers, listsTimers)) {
        Logf("[config] Resetting GPTimers to defaults and saving");
        record.GPTimers = dtos::DefaultGPTimers();
        Result<> saved = requireKept(path);
        if (saved) saved = codec::SafeSaveToml(path, record);
        if (!saved) Logf("[config] Warning: failed to save fixed GPTimers: {}", saved.error());
    }
    return record;
}

dtos::EquipmentConfig Store::loadEquipment() {
    const Path path = dataDir / equipmentFile;
    dtos::EquipmentConfig record;
    const auto text = utils::ReadFile(path);
    if (!text && text.error().IsNotFound()) return record;
    if (!text) {
        Logf("[config] Cannot load {}: {} - running without mappings, and saving nothing over it", path, text.error());
        unreadable.insert(path);
        return record;
    }

    if (const auto read = codec::FromToml(*text, record); !read) {
        logFailedLoad(path, read.error());
        keepDamaged(path);
    }
    record.Update();
    return record;
}

void Store::keepDamaged(const Path& path) {
    if (files::KeepCorruptCopy(path, clock)) return;
    unkept.insert(path);
    Logf("[config] Running on defaults without saving them over {}, which could not be preserved", path);
}

Result<> Store::requireKept(const Path& path) {
    if (unreadable.contains(path)) return Fail("{} could not be read at start, and nothing is saved over it", path);
    if (!unkept.contains(path)) return {};
    if (!files::KeepCorruptCopy(path, clock)) return Fail("{} is damaged and could not be preserved", path);
    unkept.erase(path);
    return {};
}

Result<> Store::requireLoaded() const {
    // Whatever is saved now was made from defaults, and would replace a file that could not be read.
    if (!loaded) return Fail("the configuration is not loaded");
    return {};
}

Result<> Store::SaveConfig(dtos::GeneralConfig next) {
    TRY(requireLoaded());
    return saveConfig(std::move(next));
}

void Store::ChangeInMemory(dtos::GeneralConfig next) {
    general = share(std::move(next));
}

Result<> Store::saveConfig(dtos::GeneralConfig next) {
    TRY(requireKept(dataDir / generalFile));
    TRY(writer.SaveToml(dataDir / generalFile, next));
    next.Update();
    general = share(std::move(next));
    Programs.UpdateDefaultsMap();
    Changes.Publish(ChangeEvent{"general", general});
    Logf("[config] Saved general config");
    return {};
}

Result<> Store::SaveEquipment(dtos::EquipmentConfig next) {
    TRY(requireLoaded());
    TRY(requireKept(dataDir / equipmentFile));
    next.Update();
    TRY(writer.SaveToml(dataDir / equipmentFile, next));
    equipment = share(std::move(next));
    Changes.Publish(ChangeEvent{"equipment", equipment});
    Logf("[config] Equipment config saved");
    return {};
}

Result<> Store::SaveSchedule(dtos::ScheduleConfig next) {
    TRY(requireLoaded());
    TRY(writer.SaveToml(dataDir / scheduleFile, ScheduleSave{.Config = next}));
    schedule = share(std::move(next));
    Changes.Publish(ChangeEvent{"schedule", schedule});
    Logf("[config] Schedule config saved");
    return {};
}

Result<> Store::SaveSimpleSchedule(dtos::SimpleSchedule next) {
    TRY(requireLoaded());
    TRY(writer.SaveToml(dataDir / simpleScheduleFile, next));
    simpleSchedule = share(std::move(next));
    Changes.Publish(ChangeEvent{"simple-schedule", simpleSchedule});
    Logf("[config] Simple schedule config saved");
    return {};
}

bool Store::IsEquipmentMapped(std::string_view id) const {
    return std::ranges::find(equipment->Mappings, id, &dtos::EquipmentMapping::Id) != equipment->Mappings.end();
}

std::vector<std::string> Store::GetMappedIds() const {
    std::vector<std::string> ids;
    for (const dtos::EquipmentMapping& mapping : equipment->Mappings) ids.push_back(mapping.Id);
    return ids;
}

Result<std::vector<dtos::Timer>> Store::LoadTimers() const {
    const Path path = dataDir / timersFile;
    const auto text = utils::ReadFile(path);
    if (!text && text.error().IsNotFound()) return std::vector<dtos::Timer>();
    SavedTimers saved;
    if (const auto read = codec::FromToml(TRY(text), saved); !read) {
        logFailedLoad(path, read.error());
        files::KeepCorruptCopy(path, clock);
        return std::vector<dtos::Timer>();
    }
    return saved.Timers;
}

Result<> Store::SaveTimers(std::vector<dtos::Timer> timers) {
    return writer.SaveToml(dataDir / timersFile, SavedTimers{std::move(timers)});
}

}  // namespace morva::config
