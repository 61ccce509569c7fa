#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/events.h"
#include "config/programs.h"
#include "dtos/equipment.h"
#include "dtos/general.h"
#include "dtos/schedules.h"
#include "dtos/timer.h"
#include "files/file.h"
#include "platform/clock.h"
#include "utils/file.h"

namespace morva::config {

/// The name of the configured time zone, for the log lines that come before everything is loaded.
Result<std::string> LoadTimezoneEarly(const Path& dataDir);

/// The configuration that the whole cabinet reads. A record never changes: a save replaces it, queues its file and
/// announces it. Before Load the records hold their defaults and cannot be saved. Owned by the dispatcher.
class Store {
public:
    /// `workDir` holds "default-config.toml" and the presets.
    Store(const Path& workDir, const Path& dataDir, diskwrite::Writer& writer, sm::alarm::Store& alarms,
          const platform::Clock& clock);

    /// A damaged file is logged, kept aside, and what it does not say keeps its default. A file that the system cannot
    /// read is logged, and the cabinet runs on defaults without saving over it. A wiring that is damaged or cannot be
    /// read gives way to its last good copy, with alarm 901 naming the file.
    Result<> Load();

    std::shared_ptr<const dtos::GeneralConfig> General() const { return general; }
    std::shared_ptr<const dtos::EquipmentConfig> Equipment() const { return equipment; }
    std::shared_ptr<const dtos::ScheduleConfig> CurrentSchedule() const { return schedule; }
    std::shared_ptr<const dtos::SimpleSchedule> SimpleSchedule() const { return simpleSchedule; }

    Result<> SaveConfig(dtos::GeneralConfig next);
    /// For this run only: nothing is written or announced, and the next save of the general configuration keeps it.
    void ChangeInMemory(dtos::GeneralConfig next);
    Result<> SaveEquipment(dtos::EquipmentConfig next);
    Result<> SaveSchedule(dtos::ScheduleConfig next);
    Result<> SaveSimpleSchedule(dtos::SimpleSchedule next);

    /// The file that holds what the cabinet runs on in place of the file `name` of the data folder: the last good copy
    /// of the wiring while the wiring's own file is damaged or cannot be read. Safe to call from any thread.
    std::optional<Path> StandsInFor(const Path& name) const;

    bool IsEquipmentMapped(std::string_view id) const;
    /// In the order of the mappings, repeats included.
    std::vector<std::string> GetMappedIds() const;

    /// Fails only when the system cannot read the file, which is then never saved over. A damaged one gives none, and
    /// is kept aside as ".corrupt-".
    Result<std::vector<dtos::Timer>> LoadTimers();
    Result<> SaveTimers(std::vector<dtos::Timer> timers);

    Hub Changes;
    config::Programs Programs;

private:
    dtos::GeneralConfig loadGeneral();
    dtos::EquipmentConfig loadEquipment();
    /// Alarm 901 names a file that could not be read whole, for as long as the cabinet runs without what it holds:
    /// `consequence` says how. It ends once the file is read whole, or saved.
    void holdLost(const files::File& file, std::string_view consequence);
    void endLost(const files::File& file);
    void keepLastGood(const dtos::EquipmentConfig& wiring);
    /// Whether the wiring maps no equipment while its last good copy does, which is no wiring that anybody saved.
    bool mapsNothingOfLastGood(const dtos::EquipmentConfig& wiring);
    Result<> requireLoaded() const;
    Result<> saveConfig(dtos::GeneralConfig next);

    const Path defaultConfig;
    sm::alarm::Store& alarms;
    files::File generalFile;
    files::File equipmentFile;
    /// The wiring as it was last read or saved whole: a damaged file must not leave the cabinet without its wiring.
    files::File lastGoodEquipmentFile;
    files::File scheduleFile;
    files::File simpleScheduleFile;
    files::File timersFile;
    files::File serverSettingsFile;

    std::atomic<bool> onLastGood = false;  // read by the backups
    bool loaded = false;
    bool keepOnlyInMemory = false;  // what start-up repairs in a configuration of defaults
    std::shared_ptr<const dtos::GeneralConfig> general = std::make_shared<dtos::GeneralConfig>();
    std::shared_ptr<const dtos::EquipmentConfig> equipment = std::make_shared<dtos::EquipmentConfig>();
    std::shared_ptr<const dtos::ScheduleConfig> schedule = std::make_shared<dtos::ScheduleConfig>();
    std::shared_ptr<const dtos::SimpleSchedule> simpleSchedule = std::make_shared<dtos::SimpleSchedule>();
};

}  // namespace morva::config
