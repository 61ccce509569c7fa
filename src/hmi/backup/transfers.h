#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "backup/worker.h"
#include "dispatch/dispatcher.h"
#include "utils/counted_log.h"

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

/// How the panel's own clients are named, all as one address.
inline constexpr std::string_view PanelAddress = "the panel";

/// Who asks for a backup, or sends one: by the connection's own address, since forwarding headers are the client's to
/// make up. The panel's own clients are all one.
struct Requester {
    std::string From;
    bool FromPanel = false;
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
/// has sent them. Safe to use from any thread.
///
/// Both are held by address, so that a neighbour on the network, on one address or on many, can hold neither the
/// backup worker, nor the way in, nor the room:
/// - An address has at most one backup job, and at most one upload in flight and one waiting; each newer one takes
///   its older one's place.
/// - The jobs that wait for an archive all share the next one, which is made as soon as the worker is free, so a
///   crowd of jobs keeps the worker no busier than one job does, and a restore or a drive backup waits behind one
///   archive at most. The archives that wait to be fetched stay within a share of the free space, the oldest of
///   another address making room for a new one; the panel's never goes for another's. One that nobody fetches goes
///   after a few minutes, a fetched one after the hour. When jobs or archives must go for others, those that nobody
///   has asked after go first, since a browser that means to fetch its archive follows its job.
/// - An upload is ended for a newcomer of another address only when that address has had more of the uploads lately
///   than the newcomer's, the newest first; so an upload that is being served is cut neither by neighbours that send
///   one after another nor by one that was cut off and comes again. The panel's uploads, and those of an address with
///   none waiting, are never refused for room that another address's take.
class BackupTransfers {
public:
    /// Each holds a thread while it comes in, so the pool that receives them needs one more, for the next to be
    /// admitted.
    static constexpr std::size_t MaxUploadsInFlight = 3;
    /// What waits: about one archive, with room for the database and the settings kept on the card beside it.
    static constexpr std::uint64_t MaxUploadBytes = 512 << 20;
    static constexpr std::uint64_t KeptFreeBytes = 64 << 20;
    /// How far back the uploads that an address has had count against it.
    static constexpr platform::Duration UploadMemory = 1min;
    /// The archives waiting to be fetched take at most this part of the room that the temporary directory has for
    /// them, so that an upload for a restore, and the restore itself, always find theirs.
    static constexpr std::uint64_t ArchiveShare = 4;
    /// A browser fetches its archive as soon as it is made; one that nobody has begun to fetch by then is not going
    /// to be.
    static constexpr platform::Duration UnfetchedLifetime = 10min;
    static constexpr platform::Duration Lifetime = 1h;
    /// However many addresses ask.
    static constexpr std::size_t MaxJobs = 256;

    BackupTransfers(Path tempDir, const backup::Archiver& archiver, backup::Worker& worker,
                    dispatch::Dispatcher& dispatcher);

    /// The tables are not saved, so the archives of an earlier run belong to nobody.
    void RemoveLeftovers() const;

    Result<BackupJob> CreateRemoteBackup(const Requester& by);
    Result<BackupJob> GetBackupJobStatus(const std::string& id);
    /// The job, as the download of its archive begins: a fetched archive is kept for the hour.
    Result<BackupJob> FetchBackup(const std::string& id);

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

    /// For what a crowd of transfers makes the routes say.
    utils::CountedLog& Log() { return log; }

private:
    struct Job {
        BackupJob Record;
        Requester By;
        /// Of creation, for oldest first.
        std::uint64_t Order = 0;
        std::optional<platform::Time> Ended;
        /// Its browser has asked how it goes, as one that means to fetch it does.
        bool Asked = false;
    };
    struct Archive {
        std::uint64_t Bytes = 0;
        platform::Time Made;
        bool Fetched = false;
    };
    struct Upload {
        std::string OriginalName;
        platform::Time UploadedAt;
        std::string From;
        bool FromPanel = false;
        std::uint64_t Bytes = 0;
        platform::Time Admitted;
    };
    struct InFlight {
        UploadClaim Claim;
        /// What it announced, or what has come if that is more.
        std::uint64_t Bytes = 0;
        /// Of admission, for newest first.
        std::uint64_t Order = 0;
        platform::Time Admitted;
        bool Ended = false;
    };
    /// What admitting an upload takes from the others.
    struct Making {
        std::vector<std::string> Ended;
        std::vector<std::string> Dropped;
    };

    void forgetJob(const std::string& id);
    void releaseArchive(const std::string& path);
    void archiveNext();
    void makeArchive(const std::stop_token& stop);
    Result<> makeRoomForArchive();
    /// Whether a job for the panel holds the archive, and whether one that has been asked after does.
    std::pair<bool, bool> holdersOf(const std::string& path) const;
    void dropArchive(const std::string& path);

    Result<Making> makeWayAndRoom(const UploadClaim& claim, std::uint64_t freeBytes) const;
    static Failure noRoom(std::uint64_t waitingBytes);
    bool hasWaiting(const std::string& from) const;
    std::size_t uploadsLately(const std::string& from) const;
    void noteUpload(const std::string& from, platform::Time when);
    void forgetOldUploads();
    void sweep();
    std::string timeText(const std::string& pattern) const;

    const Path tempDir;
    const Path uploadDir;
    const backup::Archiver& archiver;
    backup::Worker& worker;
    const platform::Clock& clock;
    utils::CountedLog log{"[backup]"};

    mutable std::mutex mutex;
    std::map<std::string, Job> jobs;
    std::uint64_t jobsMade = 0;
    /// The jobs that wait for the next archive, oldest first.
    std::deque<std::string> queued;
    /// Whether the next archive is queued at the worker or being made.
    bool archiving = false;
    /// What the next archive is likely to take.
    std::uint64_t lastArchiveBytes = 0;
    std::map<std::string, Archive> archives;

    std::map<std::string, Upload> uploads;
    std::map<std::string, InFlight> receiving;
    std::uint64_t admissions = 0;
    /// When each address, within the memory, had an upload admitted, or ended for another's.
    std::map<std::string, std::deque<platform::Time>> uploadedLately;
    dispatch::Timer sweeper;
};

}  // namespace morva::hmi
