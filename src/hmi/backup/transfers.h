#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "backup/worker.h"
#include "dispatch/dispatcher.h"

namespace morva::hmi {

enum class JobStatus { Pending, Running, Completed, Failed };

std::string_view String(JobStatus status);

/// A backup that is being made for a browser to download. Times are RFC 3339 texts.
struct BackupJob {
    std::string ID;
    JobStatus Status = JobStatus::Pending;
    std::string CreatedAt;
    std::string CompletedAt = "0001-01-01T00:00:00Z";
    std::string Error;
    std::string FilePath;
    /// The records were in memory only, so the archive has the settings and no history.
    bool WithoutHistory = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&BackupJob::ID, "ID"),
                          Field(&BackupJob::Status, "Status"),
                          Field(&BackupJob::CreatedAt, "CreatedAt"),
                          Field(&BackupJob::CompletedAt, "CompletedAt"),
                          Field(&BackupJob::Error, "Error").OmitEmpty(),
                          Field(&BackupJob::FilePath, "FilePath"),
                          Field(&BackupJob::WithoutHistory, "WithoutHistory").OmitEmpty()};
    }
};

/// An upload that asks to be received.
struct UploadClaim {
    std::string Id;
    /// The client's address; the panel's own clients are all one.
    std::string From;
    bool FromPanel = false;
    /// What the client announces.
    std::uint64_t Bytes = 0;
    /// Cuts the client off, from any thread.
    std::function<void()> Stop;
};

/// The archives that wait in the temporary directory: for a browser to fetch them, or to be restored after a browser
/// has sent them. Each is removed an hour or so later. Safe to use from any thread.
///
/// Uploads are admitted by address, so that a neighbour on the network can hold neither the way in nor the room: an
/// address has at most one upload in flight and one waiting, each newer one taking its older one's place. The
/// panel's own uploads, and those of an address with none waiting, are never refused for another address's: the
/// other's are ended (for a way in) or dropped (for room) for them, oldest first, and the panel's never for another.
class BackupTransfers {
public:
    /// Each holds a thread while it comes in, so the pool that receives them needs one more, for the next to be
    /// admitted.
    static constexpr std::size_t MaxUploadsInFlight = 3;
    /// What waits: about one archive, with room for the database and the settings kept on the card beside it.
    static constexpr std::uint64_t MaxUploadBytes = 512 << 20;
    static constexpr std::uint64_t KeptFreeBytes = 64 << 20;

    BackupTransfers(Path tempDir, const backup::Archiver& archiver, backup::Worker& worker,
                    dispatch::Dispatcher& dispatcher);

    /// The tables are not saved, so the archives of an earlier run belong to nobody.
    void RemoveLeftovers() const;

    Result<BackupJob> CreateRemoteBackup();
    Result<BackupJob> GetBackupJobStatus(const std::string& id) const;

    /// Where the upload with this id is to be stored.
    Path UploadPath(const std::string& id) const;

    /// Makes way and room for the upload, or fails with the code device_or_resource_busy when too many are in flight,
    /// or no_space_on_device when there is no room for it.
    Result<> AdmitUpload(UploadClaim claim);
    /// Counts what has come of an admitted upload. Fails with operation_canceled once another has taken its place,
    /// and with no_space_on_device when it outgrows its room.
    Result<> UploadReceived(const std::string& id, std::uint64_t bytes);
    /// Removes an admitted upload that is not to be stored, with its file.
    void AbandonUpload(const std::string& id);
    /// Ends its flight, if it was admitted.
    void StoreUploadedBackup(const std::string& id, const std::string& originalName);

    Result<Path> GetUploadedBackup(const std::string& id) const;
    /// Each as its id, a colon and the name that the browser gave.
    std::vector<std::string> ListUploadedBackups() const;

private:
    struct Job {
        BackupJob Record;
        std::optional<platform::Time> Ended;
    };
    struct Upload {
        std::string OriginalName;
        platform::Time UploadedAt;
        std::string From;
        bool FromPanel = false;
        std::uint64_t Bytes = 0;
    };
    struct InFlight {
        UploadClaim Claim;
        /// What it announced, or what has come if that is more.
        std::uint64_t Bytes = 0;
        /// Of admission, for oldest first.
        std::uint64_t Order = 0;
        bool Ended = false;
    };
    /// What admitting an upload takes from the others.
    struct Making {
        std::vector<std::string> Ended;
        std::vector<std::string> Dropped;
    };

    void writeArchive(const std::string& id, const std::stop_token& stop);
    Result<Making> makeWayAndRoom(const UploadClaim& claim, std::uint64_t freeBytes) const;
    static Failure noRoom(std::uint64_t waitingBytes);
    bool hasWaiting(const std::string& from) const;
    void sweep();
    std::string timeText(const std::string& pattern) const;

    const Path tempDir;
    const Path uploadDir;
    const backup::Archiver& archiver;
    backup::Worker& worker;
    const platform::Clock& clock;

    mutable std::mutex mutex;
    std::map<std::string, Job> jobs;
    std::map<std::string, Upload> uploads;
    std::map<std::string, InFlight> receiving;
    std::uint64_t admissions = 0;
    dispatch::Timer sweeper;
};

}  // namespace morva::hmi
