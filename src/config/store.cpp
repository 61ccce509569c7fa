/*
 * Reads the configuration from TOML files at start-up, hands it out as shared constant records,
 * and replaces a record when it is saved. Start-up takes the general settings first, then the
 * wiring, then the schedules, and the public saves of these records are refused until it has
 * reached its end. A save queues the file, then swaps the pointer, then publishes the change, so a
 * refused write leaves the old record in force and announces nothing. Alarms track the general and
 * wiring files, and a second copy of the wiring stands in when the first is of no use.
 */
#include "config/store.h"

#include <algorithm>

#include "codec/toml.h"
#include "diskwrite/writer.h"
#include "dtos/settings.h"
#include "sm/alarm/store.h"
#include "utils/log.h"

namespace morva::config {
namespace {

constexpr std::string_view generalName = "config.toml";
constexpr std::string_view equipmentName = "equipment-config.toml";

// The record is embedded under an empty name, so its keys lie beside file_version at the top
// level, where ScheduleKeys looks for them.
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
    // Optional, so that an absent key differs from an empty list: "schedules = []" still counts as
    // a schedule.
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

// The root of a TOML document is a table, so the bare list needs a key to stand under.
struct SavedTimers {
    std::vector<dtos::Timer> Timers;

    static constexpr auto Fields() { return std::tuple{Field(&SavedTimers::Timers, "timers")}; }
};

// The consequence is appended as it stands, so the caller brings the separator, as in " - using
// defaults".
void logFailedLoad(const Path& path, const Error& error, std::string_view consequence = {}) {
    Logf("[config] Failed to load {}: {}{}", utils::Quote(path.native()), error, consequence);
}

/// For the files that need not exist. Returns whether it was read whole.
template <class T>
bool readOptional(files::File& file, T& record) {
    // A missing file is normal here and goes unlogged. After any other failure the record is left
    // as Load left it, and the caller decides whether to use it.
    const files::Condition found = file.Load(record);
    if (found != files::Condition::Whole && found != files::Condition::Missing)
        logFailedLoad(file.Name(), *file.Fault());
    return found == files::Condition::Whole;
}

// One bad timer condemns the whole list, since the caller replaces all of it. The record alone
// cannot tell its own defaults from timers that the file holds, hence `listed`. A pulse of 0 or
// 3600 seconds passes; -1 or 3601 does not.
bool areUsable(const std::vector<dtos::GPTimerConfig>& timers, bool listed) {
    constexpr int maxPulseSeconds = 3600;

    if (!listed || timers.size() != dtos::GPTimerCount) {
        Logf("[config] Initializing GPTimers (was nil or wrong length: {})", listed ? timers.size() : 0);
        return false;
    }
    for (std::size_t i = 0; i < timers.size(); ++i) {
        const dtos::GPTimerConfig& timer = timers[i];
        // An enum variable can hold a number that none of its names has, so both ends of the range
        // are checked.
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

// Whoever took the previous pointer keeps a complete, unchanging record while the store moves on
// to the new one.
template <class T>
std::shared_ptr<const T> share(T record) {
    return std::make_shared<const T>(std::move(record));
}

/// Only the name: the general configuration holds the lock PIN.
std::string describe(const Event& event) {
    return std::visit([](const auto& held) { return held.Name; }, event);
}

}  // namespace

// Works without a Store, so it can run before one exists. A missing file gives the default zone
// and a file that cannot be read is a failure, but text that does not parse is neither: the zone
// is then whatever the record holds.
Result<std::string> LoadTimezoneEarly(const Path& dataDir) {
    dtos::GeneralConfig general;
    const auto text = utils::ReadFile(dataDir / generalName);
    if (!text && !text.error().IsNotFound()) return Fail(text.error());
    // Damage is reported when the file is loaded in earnest.
    if (text) std::ignore = codec::FromToml(*text, general);
    return general.System.Tz;
}

// Members are built in the order of their declaration, so Programs receives a reference to a store
// whose files and records do not exist yet: its constructor may keep the reference but must not
// read through it. The mark of the last good copy is joined straight to the file name, which puts
// the copy in the same folder as the wiring.
Store::Store(const Path& workDir, const Path& dataDir, diskwrite::Writer& writer, sm::alarm::Store& alarms,
             const platform::Clock& clock)
    : Changes("config", describe),
      Programs(*this, writer, alarms, clock, dataDir / "programs", workDir / "presets"),
      defaultConfig(workDir / "default-config.toml"),
      alarms(alarms),
      generalFile(dataDir / generalName, writer, clock),
      equipmentFile(dataDir / equipmentName, writer, clock),
      lastGoodEquipmentFile(Path(dataDir / equipmentName).concat(files::LastGoodMark), writer, clock),
      scheduleFile(dataDir / "auto-schedule.toml", writer, clock),
      simpleScheduleFile(dataDir / "simple-auto-schedule.toml", writer, clock),
      timersFile(dataDir / "timers.toml", writer, clock),
      serverSettingsFile(dataDir / "server-settings.toml", writer, clock) {}

Result<> Store::Load() {
    Logf("[config] Loading {}", serverSettingsFile.Name().filename());
    dtos::ServerSettings serverSettings;
    if (serverSettingsFile.Load(serverSettings) != files::Condition::Whole)
        logFailedLoad(serverSettingsFile.Name(), *serverSettingsFile.Fault());

    Logf("[config] Loading {}", defaultConfig.filename());
    dtos::GeneralConfig stored = loadGeneral();
    // Set before the selections are checked, so that whatever Programs reads through its reference
    // to this store is the loaded record and not the initial defaults.
    general = share(stored);
    if (Programs.EnsureValidProgramsIsSelected(stored)) {
        // The private saveConfig is used because SaveConfig would be refused before `loaded` is
        // set, and would also end the alarm for a lost file.
        general = share(stored);
        // The equipment below must load whatever happens here: without it the cabinet could not be controlled.
        if (const auto saved = keepOnlyInMemory ? Result<>() : saveConfig(std::move(stored)); !saved) {
            Logf("[config] Failed to save the programs chosen in place of missing ones: {}", saved.error());
        }
    }

    Logf("[config] Loading {}", equipmentName);
    equipment = share(loadEquipment());

    Logf("[config] Loading {}", scheduleFile.Name().filename());
    if (ScheduleSave saved; readOptional(scheduleFile, saved)) {
        ScheduleKeys keys;
        scheduleFile.Load(keys);
        // A whole file with neither key, say one with just file_version, makes the schedule null,
        // so users of CurrentSchedule must check for that. A missing or damaged file leaves the
        // initial default record in place.
        schedule = keys.Schedules || keys.VacationDays ? share(std::move(saved.Config)) : nullptr;
    }

    Logf("[config] Loading {}", simpleScheduleFile.Name().filename());
    dtos::SimpleSchedule simple;
    readOptional(simpleScheduleFile, simple);
    simpleSchedule = share(std::move(simple));

    Programs.UpdateDefaultsMap();
    // Set last, since it opens the public saves.
    loaded = true;
    return {};
}

dtos::GeneralConfig Store::loadGeneral() {
    const Path& path = generalFile.Name();
    keepOnlyInMemory = false;
    dtos::GeneralConfig record;
    if (generalFile.Load(record) == files::Condition::Missing) {
        if (const auto copied = utils::CopyFile(defaultConfig, path); !copied) {
            Logf("[config] Cannot make {} from {}: {} - running on defaults", path, defaultConfig, copied.error());
            // So that the next start makes it from the template after all.
            keepOnlyInMemory = true;
        } else {
            Logf("[config] Created default config toml file");
        }
        // Reads the fresh copy, and brings State up to date for the switch below. If the copying
        // failed, the record keeps its defaults.
        generalFile.Load(record);
    }

    // Turns false just for a whole file without the key. In the other cases the timers in the
    // record are judged by their content alone.
    bool listsTimers = true;
    switch (generalFile.State()) {
        case files::Condition::Whole: {
            GPTimerKeys keys;
            generalFile.Load(keys);
            listsTimers = keys.GPTimers.has_value();
            break;
        }
        case files::Condition::Damaged:
            logFailedLoad(path, *generalFile.Fault(), " - using defaults");
            break;
        case files::Condition::Unreadable:
            // Whatever the file holds is not lost: it is the one thing that is never saved over now.
            Logf("[config] Cannot load {}: {} - running on defaults, and saving nothing over it", path,
                 *generalFile.Fault());
            break;
        default:
            break;
    }
    holdLost(generalFile, "the cabinet runs on default settings");
    record.Update();

    if (!areUsable(record.GPTimers, listsTimers)) {
        Logf("[config] Resetting GPTimers to defaults and saving");
        record.GPTimers = dtos::DefaultGPTimers();
        // A failed save does not undo the repair for this run: the returned record already has the
        // default timers.
        if (const auto saved = generalFile.SaveNow(record); !saved)
            Logf("[config] Warning: failed to save fixed GPTimers: {}", saved.error());
    }
    return record;
}

dtos::EquipmentConfig Store::loadEquipment() {
    const Path& path = equipmentFile.Name();
    dtos::EquipmentConfig record;
    switch (equipmentFile.Load(record)) {
        // A missing file is not treated as a loss: the alarm ends and the defaults are returned,
        // without a look at the last good copy.
        case files::Condition::Missing:
            holdLost(equipmentFile, "");
            return record;
        case files::Condition::Whole:
            holdLost(equipmentFile, "");
            record.Update();
            // The wiring becomes the new last good copy only after this check; the other order
            // would overwrite the good copy with the empty wiring it is compared against.
            if (!mapsNothingOfLastGood(record)) {
                keepLastGood(record);
                return record;
            }
            // A hand edit, or an archive, that leaves only comments: the cabinet still has its equipment.
            equipmentFile.Reject(Error("it maps no equipment, and its last good copy does"));
            break;
        case files::Condition::Unreadable:
            Logf("[config] Cannot load {}: {} - saving nothing over it", path, *equipmentFile.Fault());
            break;
        default:
            logFailedLoad(path, *equipmentFile.Fault());
            break;
    }

    // Without its wiring the cabinet neither cools nor raises an alarm of its own, whatever the room does.
    if (dtos::EquipmentConfig good; lastGoodEquipmentFile.Load(good) == files::Condition::Whole) {
        Logf("[config] Running on the last good copy of {}, {}", path.filename(), lastGoodEquipmentFile.Name());
        onLastGood = true;
        holdLost(equipmentFile, "the cabinet runs on its last good wiring");
        // The good copy replaces the record entirely; nothing that was read from the rejected file
        // is mixed in.
        record = std::move(good);
    } else {
        Logf("[config] {} has no last good copy: running on what could be read of it", path.filename());
        holdLost(equipmentFile, "no good copy of the wiring is left");
    }
    record.Update();
    return record;
}

// The copy is read from disk only when the wiring maps nothing. If both map nothing, the empty
// wiring is accepted.
bool Store::mapsNothingOfLastGood(const dtos::EquipmentConfig& wiring) {
    dtos::EquipmentConfig kept;
    return wiring.Mappings.empty() && lastGoodEquipmentFile.Load(kept) == files::Condition::Whole &&
           !kept.Mappings.empty();
}

// The name is compared with the bare file name, so a full path never matches. Only the atomic flag
// and the name of a file are read here, not the record pointers, which saves replace without a
// lock.
std::optional<Path> Store::StandsInFor(const Path& name) const {
    if (!onLastGood || name != Path(equipmentName)) return std::nullopt;
    return lastGoodEquipmentFile.Name();
}

void Store::keepLastGood(const dtos::EquipmentConfig& wiring) {
    // Written only when it differs, so that a start costs the card no write.
    if (dtos::EquipmentConfig kept; lastGoodEquipmentFile.Load(kept) == files::Condition::Whole) {
        // Both callers pass a wiring that has been through Update, so the copy must go through it
        // too, or equal wirings could compare as different and be written again at each start.
        kept.Update();
        if (codec::Equal(kept, wiring)) return;
    }
    if (const auto saved = lastGoodEquipmentFile.Save(wiring); !saved)
        Logf("[config] Cannot keep the last good copy of {}: {}", equipmentFile.Name().filename(), saved.error());
}

// Raises or ends the alarm according to the state the file was last found in, so it also suits a
// file that turned out whole or missing.
void Store::holdLost(const files::File& file, std::string_view consequence) {
    const files::Condition found = file.State();
    alarms.HoldFile(file, found == files::Condition::Damaged || found == files::Condition::Unreadable, consequence);
}

// Ends the alarm without asking for the file's state, since the settings just saved now take the
// place of the lost ones.
void Store::endLost(const files::File& file) {
    alarms.HoldFile(file, false, "");
}

Result<> Store::requireLoaded() const {
    // Whatever is saved now was made from defaults, and would replace a file that could not be read.
    if (!loaded) return Fail("the configuration is not loaded");
    return {};
}

Result<> Store::SaveConfig(dtos::GeneralConfig next) {
    TRY(requireLoaded());
    TRY(saveConfig(std::move(next)));
    // Only now do the settings in force replace what was lost: the start's own saves of defaults do not.
    endLost(generalFile);
    return {};
}

// Programs.UpdateDefaultsMap is not called here, so the program defaults are not refreshed from
// this record.
void Store::ChangeInMemory(dtos::GeneralConfig next) {
    general = share(std::move(next));
}

Result<> Store::saveConfig(dtos::GeneralConfig next) {
    // The file gets the record as it was passed in, and Update is applied to the one kept in
    // memory. SaveEquipment does it the other way round and writes the updated record.
    TRY(generalFile.Save(next));
    next.Update();
    general = share(std::move(next));
    // Comes after the swap and before the announcement, so that listeners find the new record and
    // refreshed program defaults together.
    Programs.UpdateDefaultsMap();
    Changes.Publish(ChangeEvent{"general", general});
    Logf("[config] Saved general config");
    return {};
}

Result<> Store::SaveEquipment(dtos::EquipmentConfig next) {
    TRY(requireLoaded());
    next.Update();
    TRY(equipmentFile.Save(next));
    endLost(equipmentFile);
    onLastGood = false;
    // An emptied wiring saved here empties the last good copy as well. At the next start both map
    // nothing, so the deliberate change is not rejected as damage.
    keepLastGood(next);
    equipment = share(std::move(next));
    Changes.Publish(ChangeEvent{"equipment", equipment});
    Logf("[config] Equipment config saved");
    return {};
}

Result<> Store::SaveSchedule(dtos::ScheduleConfig next) {
    TRY(requireLoaded());
    // Passes a copy, because the record itself is still to be moved into the shared pointer.
    TRY(scheduleFile.Save(ScheduleSave{.Config = next}));
    schedule = share(std::move(next));
    Changes.Publish(ChangeEvent{"schedule", schedule});
    Logf("[config] Schedule config saved");
    return {};
}

Result<> Store::SaveSimpleSchedule(dtos::SimpleSchedule next) {
    TRY(requireLoaded());
    TRY(simpleScheduleFile.Save(next));
    simpleSchedule = share(std::move(next));
    Changes.Publish(ChangeEvent{"simple-schedule", simpleSchedule});
    Logf("[config] Simple schedule config saved");
    return {};
}

bool Store::IsEquipmentMapped(std::string_view id) const {
    // The pointer needs no check: it starts with a default record and is only ever replaced by
    // another record.
    return std::ranges::find(equipment->Mappings, id, &dtos::EquipmentMapping::Id) != equipment->Mappings.end();
}

std::vector<std::string> Store::GetMappedIds() const {
    std::vector<std::string> ids;
    for (const dtos::EquipmentMapping& mapping : equipment->Mappings) ids.push_back(mapping.Id);
    return ids;
}

Result<std::vector<dtos::Timer>> Store::LoadTimers() {
    SavedTimers saved;
    switch (timersFile.Load(saved)) {
        case files::Condition::Whole:
            return saved.Timers;
        case files::Condition::Unreadable:
            // Timers may still be in a file that cannot be read, so the caller must be able to
            // tell this from having none.
            return Fail(*timersFile.Fault());
        case files::Condition::Damaged:
            logFailedLoad(timersFile.Name(), *timersFile.Fault());
            return std::vector<dtos::Timer>();
        default:
            return std::vector<dtos::Timer>();
    }
}

// Timers are not among the shared records: the store keeps no copy, publishes no event, and does
// not ask for Load to have run.
Result<> Store::SaveTimers(std::vector<dtos::Timer> timers) {
    return timersFile.Save(SavedTimers{std::move(timers)});
}

}  // namespace morva::config
