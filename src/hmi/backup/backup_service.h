#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "backup/worker.h"
#include "hmi/backup/restorer.h"
#include "hmi/backup/transfers.h"
#include "utils/embedded.h"
#include "ws/methods.h"

namespace morva::hmi {

/// The interface's backup and restore pages. Owned by the dispatcher; whatever touches a drive runs beside it.
class BackupService {
public:
    /// Where backups are found.
    struct Sources {
        Path MediaDir;
        Path LocalDir;
        BackupTransfers& Transfers;
        /// One archive for each cabinet family.
        utils::EmbeddedTree FactoryDefaults;
        /// Where a factory archive is copied for its restore.
        Path TempDir;
    };

    struct Hooks {
        /// On the dispatcher.
        dispatch::Job ClearServiceCertificate;
        /// Beside it.
        std::function<Result<std::string>()> ZipWebsite;
    };

    /// Registers the methods.
    BackupService(Sources sources, const backup::Archiver& archiver, Restorer& restorer, backup::Worker& worker,
                  dispatch::Executor& tasks, ws::Methods& methods, Hooks hooks);

private:
    using Names = std::vector<std::string>;

    Result<ws::Deferred<>> backupToFile(const std::string& target, const std::string& name);
    Result<Names> availableBackups(const std::string& source) const;
    Names localBackups() const;
    Names factoryDefaults() const;

    Result<backup::Facts> backupFacts(const std::string& source, const std::string& name) const;

    Result<ws::Deferred<>> restoreBackup(const std::string& source, const std::string& name,
                                         const dtos::RestoreOptions& options);
    /// The archive, and the words that say where it lies.
    struct Opened {
        platform::ZipReader Archive;
        std::string From;
    };
    Result<Opened> open(const std::string& source, const std::string& name) const;
    Result<Path> findLocal(const std::string& name) const;
    Result<Path> findUpload(const std::string& name) const;
    Result<> restoreFactoryPreset(const std::string& name);

    const Sources sources;
    const backup::Archiver& archiver;
    Restorer& restorer;
    backup::Worker& worker;
    dispatch::Executor& tasks;
    const Hooks hooks;
};

}  // namespace morva::hmi
