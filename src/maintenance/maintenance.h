#pragma once

#include "backup/daily.h"
#include "backup/ram_disk.h"
#include "hmi/backup/backup_service.h"
#include "hmi/clock/clock_service.h"
#include "hmi/update/markers.h"
#include "hmi/update/update_service.h"
#include "hmi/update/usb_check.h"
#include "maintenance/run_markers.h"
#include "systemd/watchdog.h"

namespace morva {

/// What keeps the panel itself in order: backups and restores, updates, its clock, and its life under systemd. Making
/// it registers the methods and touches no file.
class Maintenance {
public:
    struct Surroundings {
        platform::Machine Machine;
        const restart::Launch& Launch;
        Path TempDir;
        utils::EmbeddedTree FactoryDefaults;
        dispatch::Dispatcher& Dispatcher;
        dispatch::Pool& Tasks;
        morva::State& State;
        morva::Clients& Clients;
        switchboard::TheData& Data;
    };

    struct Hooks {
        /// Its `Restart` serves updates too.
        hmi::Restorer::Hooks Restore;
        hmi::BackupService::Hooks Backup;
        hmi::ClockService::Hooks Clock;
    };

    Maintenance(const Surroundings& around, const Hooks& hooks);
    ~Maintenance() { Worker.Stop(); }

    /// The temporary files of earlier runs. At start, once it is certain that no other instance is running.
    void RemoveLeftovers() const;

    backup::Worker Worker;
    backup::Archiver Archiver;
    backup::RamDisk RamDisk;
    backup::DailyBackups DailyBackups;
    hmi::BackupTransfers Transfers;
    hmi::Installer Installer;
    hmi::UsbCheck Usb;
    hmi::UpdateMarkers UpdateMarkers;
    morva::RunMarkers RunMarkers;
    hmi::ClockService Clock;
    systemd::Watchdog Watchdog;

private:
    const Path dataDir;
    const Path tempDir;
    hmi::Restorer restorer;
    hmi::BackupService backups;
    hmi::UpdateService updates;
};

}  // namespace morva
