#pragma once

// A backup is a zip archive of the data directory, known by an empty first entry. All of this blocks.

#include <stop_token>
#include <string_view>

#include "backup/facts.h"
#include "dtos/maintenance.h"
#include "platform/zip_reader.h"
#include "state/state.h"
#include "utils/counted_log.h"

namespace morva::backup {

inline constexpr std::string_view Marker = ".morva-backup";

/// The folder of the data directory that holds the cabinet's own backups.
inline constexpr std::string_view Folder = "backup";

/// Writes archives of the data directory, with the open database as a snapshot. For the backup worker.
class Archiver {
public:
    Archiver(State& state, const platform::Clock& clock, Origin origin)
        : state(state), clock(clock), origin(std::move(origin)) {}

    /// What a crowd of clients asks for is logged as counts, in `crowd`.
    Result<> WriteBackup(const utils::Sink& sink, const std::stop_token& stop,
                         utils::CountedLog* crowd = nullptr) const;

    /// A failure leaves no file.
    Result<> BackupToZip(const Path& destination, const std::stop_token& stop,
                         utils::CountedLog* crowd = nullptr) const;

    /// Closed from a restore until the restart, and so left out of an archive made meanwhile.
    bool DatabaseIsOpen() const { return state.Database.IsOpen(); }
    /// While the records are in memory only, an archive holds the settings and no history.
    bool HoldsHistory() const { return state.Database.IsOpen() && !state.Database.InMemory(); }

    /// What an archive says about itself, and whether it was written here.
    Facts FactsOf(const platform::ZipReader& archive) const { return ReadFacts(archive, origin); }

private:
    State& state;
    const platform::Clock& clock;
    const Origin origin;
};

/// Passes the archive on if it is a backup. `name` is for the failure's text.
Result<platform::ZipReader> Validate(Result<platform::ZipReader> archive, const Path& name);

/// Unpacks the chosen groups of files into a directory that nobody else writes to.
Result<> RestoreFromZip(const platform::ZipReader& archive, const Path& destination,
                        const dtos::RestoreOptions& options, const std::stop_token& stop);

}  // namespace morva::backup
