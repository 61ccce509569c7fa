#pragma once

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

/// The archives that wait in the temporary directory: for a browser to fetch them, or to be restored after a browser
/// has sent them. Each is removed an hour or so later. Safe to use from any thread.
class BackupTransfers {
public:
    BackupTransfers(Path tempDir, const backup::Archiver& archiver, backup::Worker& worker,
                    dispatch::Dispatcher& dispatcher);

    /// The tables are not saved, so the archives of an earlier run belong to nobody.
    void RemoveLeftovers() const;

    Result<BackupJob> CreateRemoteBackup();
    Result<BackupJob> GetBackupJobStatus(const std::string& id) const;

    /// Where the upload with this id is to be stored.
    Path UploadPath(const std::string& id) const;
    void StoreUploadedBackup(const std::string& id, const std::string& originalName);
    Result<Path> GetUploadedBackup(const std::string& id) const;
    /// Each as its id, a colon and the name that the browser gave.
    std::vector<std::string> ListUploadedBackups() const;
    /// What the uploads that wait for a restore take on the disk.
    std::uint64_t UploadedBytes() const;

private:
    struct Job {
        BackupJob Record;
        std::optional<platform::Time> Ended;
    };
    struct Upload {
        std::string OriginalName;
        platform::Time UploadedAt;
    };

    void writeArchive(const std::string& id, const std::stop_token& stop);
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
    dispatch::Timer sweeper;
};

}  // namespace morva::hmi
