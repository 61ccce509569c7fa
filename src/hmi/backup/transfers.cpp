#include "hmi/backup/transfers.h"

#include <array>

#include "platform/crypto.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

constexpr std::string_view jobPrefix = "morva-backup-";
constexpr const char* rfc3339 = "%Y-%m-%dT%H:%M:%E*S%Ez";

}  // namespace

std::string_view String(JobStatus status) {
    constexpr std::array names{"pending", "running", "completed", "failed"};
    return names.at(static_cast<std::size_t>(status));
}

BackupTransfers::BackupTransfers(Path tempDir, const backup::Archiver& archiver, backup::Worker& worker,
                                 dispatch::Dispatcher& dispatcher)
    : tempDir(std::move(tempDir)),
      uploadDir(this->tempDir / "morva-uploads"),
      archiver(archiver),
      worker(worker),
      clock(dispatcher.Clock()),
      sweeper(dispatcher.Periodic(30min, [this] { sweep(); })) {}

void BackupTransfers::RemoveLeftovers() const {
    utils::RemoveMatching(tempDir, jobPrefix, ".zip");
    utils::RemoveMatching(uploadDir, "upload-", ".zip");
}

Result<BackupJob> BackupTransfers::CreateRemoteBackup() {
    const std::string id = utils::ToHex(platform::RandomBytes(8));
    const BackupJob created{.ID = id, .CreatedAt = timeText(rfc3339)};

    const std::scoped_lock lock(mutex);
    TRY(worker.Post([this, id](const std::stop_token& stop) { writeArchive(id, stop); }));
    jobs[id] = {created};
    Logf("[backup] Created backup job {}", id);
    // The job has begun once it waits its turn at the worker, however long another backup takes there.
    jobs[id].Record.Status = JobStatus::Running;
    Logf("[backup] Starting backup job {}", id);
    return created;
}

void BackupTransfers::writeArchive(const std::string& id, const std::stop_token& stop) {
    const Path path = tempDir / fmt::format("{}{}-{}.zip", jobPrefix, id, timeText("%Y-%m-%d-%H%M%S"));
    const bool withoutHistory = !archiver.HoldsHistory();
    const Result<> written = archiver.BackupToZip(path, stop);

    const std::scoped_lock lock(mutex);
    auto& [record, ended] = jobs.at(id);
    ended = clock.Now();
    record.CompletedAt = timeText(rfc3339);
    if (written) {
        record.Status = JobStatus::Completed;
        record.FilePath = path;
        record.WithoutHistory = withoutHistory;
        Logf("[backup] Backup job {} completed: {}", id, path);
    } else {
        record.Status = JobStatus::Failed;
        record.Error = written.error().Text;
        Logf("[backup] Backup job {} failed: {}", id, written.error());
    }
}

Result<BackupJob> BackupTransfers::GetBackupJobStatus(const std::string& id) const {
    const std::scoped_lock lock(mutex);
    const auto found = jobs.find(id);
    if (found == jobs.end()) return Fail("backup job not found");
    return found->second.Record;
}

Path BackupTransfers::UploadPath(const std::string& id) const {
    return uploadDir / (id + ".zip");
}

void BackupTransfers::StoreUploadedBackup(const std::string& id, const std::string& originalName) {
    const std::scoped_lock lock(mutex);
    uploads[id] = {originalName, clock.Now()};
    Logf("[backup] Stored uploaded backup {}: {}", id, originalName);
}

Result<Path> BackupTransfers::GetUploadedBackup(const std::string& id) const {
    const std::scoped_lock lock(mutex);
    if (!uploads.contains(id)) return Fail("uploaded backup not found");
    return UploadPath(id);
}

std::vector<std::string> BackupTransfers::ListUploadedBackups() const {
    const std::scoped_lock lock(mutex);
    std::vector<std::string> names;
    for (const auto& [id, upload] : uploads) names.push_back(id + ":" + upload.OriginalName);
    return names;
}

std::uint64_t BackupTransfers::UploadedBytes() const {
    const std::scoped_lock lock(mutex);
    std::uint64_t bytes = 0;
    for (const auto& [id, upload] : uploads) {
        std::error_code gone;
        const std::uintmax_t size = std::filesystem::file_size(UploadPath(id), gone);
        if (!gone) bytes += size;
    }
    return bytes;
}

void BackupTransfers::sweep() {
    constexpr auto lifetime = 1h;
    const std::scoped_lock lock(mutex);
    std::erase_if(jobs, [&](const auto& entry) {
        const auto& [id, job] = entry;
        if (!job.Ended || clock.Since(*job.Ended) <= lifetime) return false;
        if (!job.Record.FilePath.empty()) std::ignore = utils::RemoveFile(job.Record.FilePath);
        Logf("[backup] Cleaned up old backup job {}", id);
        return true;
    });
    std::erase_if(uploads, [&](const auto& entry) {
        const auto& [id, upload] = entry;
        if (clock.Since(upload.UploadedAt) <= lifetime) return false;
        std::ignore = utils::RemoveFile(UploadPath(id));
        Logf("[backup] Cleaned up old uploaded backup {}", id);
        return true;
    });
}

std::string BackupTransfers::timeText(const std::string& pattern) const {
    return clock.LocalZone().Format(pattern, clock.Wall());
}

}  // namespace morva::hmi
