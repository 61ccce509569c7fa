#include "hmi/backup/transfers.h"

#include <algorithm>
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

Result<> BackupTransfers::AdmitUpload(UploadClaim claim) {
    std::error_code failed;
    const std::filesystem::space_info space = std::filesystem::space(uploadDir, failed);
    if (failed) {
        return Fail(Error{fmt::format("Cannot tell the free space for the upload: {}", failed.message()),
                          std::make_error_code(std::errc::no_space_on_device)});
    }
    std::vector<std::function<void()>> stops;
    std::vector<Path> dropped;
    {
        const std::scoped_lock lock(mutex);
        const Making making = TRY(makeWayAndRoom(claim, space.available));
        for (const std::string& id : making.Ended) {
            InFlight& flight = receiving.at(id);
            flight.Ended = true;
            stops.push_back(flight.Claim.Stop);
            Logf("[backup] Ended the upload {} from {} to make way for {} from {}", id, flight.Claim.From, claim.Id,
                 claim.From);
        }
        for (const std::string& id : making.Dropped) {
            Logf("[backup] Dropped the uploaded backup {} from {} to make room for {} from {}", id, uploads.at(id).From,
                 claim.Id, claim.From);
            uploads.erase(id);
            dropped.push_back(UploadPath(id));
        }
        const std::uint64_t bytes = claim.Bytes;
        const std::string id = claim.Id;
        receiving[id] = {std::move(claim), bytes, admissions++};
    }
    for (const auto& stop : stops) {
        if (stop) stop();
    }
    for (const Path& path : dropped) std::ignore = utils::RemoveFile(path);
    return {};
}

bool BackupTransfers::hasWaiting(const std::string& from) const {
    return std::ranges::any_of(uploads, [&](const auto& entry) { return entry.second.From == from; });
}

Failure BackupTransfers::noRoom(std::uint64_t waitingBytes) {
    return Fail(Error{fmt::format("No room for this upload: earlier uploads of {} MiB wait to be restored (at most {} "
                                  "MiB)",
                                  waitingBytes >> 20, MaxUploadBytes >> 20),
                      std::make_error_code(std::errc::no_space_on_device)});
}

Result<BackupTransfers::Making> BackupTransfers::makeWayAndRoom(const UploadClaim& claim,
                                                                std::uint64_t freeBytes) const {
    // The panel's technician, or a browser that has nothing waiting yet, is the one who is about to restore.
    const bool favoured = claim.FromPanel || !hasWaiting(claim.From);
    Making making;
    const auto given = [&](const std::string& id) {
        return std::ranges::count(making.Ended, id) > 0 || std::ranges::count(making.Dropped, id) > 0;
    };
    // The newer upload of an address takes its older one's place.
    for (const auto& [id, flight] : receiving) {
        if (!flight.Ended && flight.Claim.From == claim.From) making.Ended.push_back(id);
    }
    for (const auto& [id, upload] : uploads) {
        if (upload.From == claim.From) making.Dropped.push_back(id);
    }
    const auto mayGiveWay = [&](const std::string& id, const std::string& from, bool fromPanel) {
        return favoured && !given(id) && from != claim.From && !fromPanel;
    };

    const auto flying =
        std::ranges::count_if(receiving, [&](const auto& entry) { return !entry.second.Ended && !given(entry.first); });
    if (static_cast<std::size_t>(flying) >= MaxUploadsInFlight) {
        std::optional<std::string> oldest;
        for (const auto& [id, flight] : receiving) {
            if (flight.Ended || !mayGiveWay(id, flight.Claim.From, flight.Claim.FromPanel)) continue;
            if (!oldest || flight.Order < receiving.at(*oldest).Order) oldest = id;
        }
        if (!oldest) {
            return Fail(Error{"Another backup is being uploaded: try again when it is done",
                              std::make_error_code(std::errc::device_or_resource_busy)});
        }
        making.Ended.push_back(*oldest);
    }

    // Only what waits takes room: an upload in flight is ended only to make way, or two browsers that each need
    // room could end each other's turn by turn.
    std::uint64_t waiting = 0;
    std::uint64_t freed = 0;
    for (const auto& [id, upload] : uploads) (given(id) ? freed : waiting) += upload.Bytes;
    while (waiting + claim.Bytes > MaxUploadBytes || freeBytes + freed < claim.Bytes + KeptFreeBytes) {
        std::optional<std::string> oldest;
        for (const auto& [id, upload] : uploads) {
            if (!mayGiveWay(id, upload.From, upload.FromPanel)) continue;
            if (!oldest || upload.UploadedAt < uploads.at(*oldest).UploadedAt) oldest = id;
        }
        if (!oldest && waiting + claim.Bytes > MaxUploadBytes) return noRoom(waiting);
        if (!oldest) {
            return Fail(
                Error{fmt::format("Not enough free space for this upload: {} MiB free", (freeBytes + freed) >> 20),
                      std::make_error_code(std::errc::no_space_on_device)});
        }
        making.Dropped.push_back(*oldest);
        waiting -= uploads.at(*oldest).Bytes;
        freed += uploads.at(*oldest).Bytes;
    }
    return making;
}

Result<> BackupTransfers::UploadReceived(const std::string& id, std::uint64_t bytes) {
    const std::scoped_lock lock(mutex);
    const auto found = receiving.find(id);
    if (found == receiving.end()) return Fail("the upload {} was not admitted", id);
    InFlight& flight = found->second;
    if (flight.Ended) {
        return Fail(Error{"it has made way for another", std::make_error_code(std::errc::operation_canceled)});
    }
    if (bytes <= flight.Bytes) return {};
    std::uint64_t waiting = 0;
    for (const auto& [waitingId, upload] : uploads) waiting += upload.Bytes;
    if (waiting + bytes > MaxUploadBytes) return noRoom(waiting);
    flight.Bytes = bytes;
    return {};
}

void BackupTransfers::AbandonUpload(const std::string& id) {
    {
        const std::scoped_lock lock(mutex);
        receiving.erase(id);
    }
    std::ignore = utils::RemoveFile(UploadPath(id));
}

void BackupTransfers::StoreUploadedBackup(const std::string& id, const std::string& originalName) {
    std::error_code gone;
    const std::uintmax_t bytes = std::filesystem::file_size(UploadPath(id), gone);
    const std::scoped_lock lock(mutex);
    Upload upload{.OriginalName = originalName, .UploadedAt = clock.Now(), .Bytes = gone ? 0 : bytes};
    if (const auto found = receiving.find(id); found != receiving.end()) {
        upload.From = found->second.Claim.From;
        upload.FromPanel = found->second.Claim.FromPanel;
        receiving.erase(found);
    }
    uploads[id] = std::move(upload);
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
