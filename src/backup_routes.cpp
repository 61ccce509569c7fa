#include "backup_routes.h"

#include <atomic>
#include <filesystem>

#include <fcntl.h>

#include "codec/json.h"
#include "http/content.h"
#include "http/multipart.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva {
namespace {

using http::TextResponse;

std::string downloadName(const std::string& wanted, const platform::Clock& clock) {
    const std::string name = Path(utils::Trim(wanted, "/")).filename();
    return name.empty() || name == "." ? fmt::format("backup-{}.zip", clock.Local().DateText()) : name;
}

Result<utils::File> createUpload(const Path& path) {
    TRY(utils::MakeDirectories(path.parent_path()));
    return utils::File::Open(path, O_WRONLY | O_CREAT | O_EXCL);
}

http::Response getBackup(const http::Request& request, const hmi::BackupTransfers& transfers,
                         const platform::Clock& clock) {
    const std::string id = request.Query("job");
    if (id.empty()) return TextResponse(400, "Missing job parameter");
    const Result<hmi::BackupJob> job = transfers.GetBackupJobStatus(id);
    if (!job) return TextResponse(404, "Backup job not found");
    if (job->Status != hmi::JobStatus::Completed)
        return TextResponse(409, fmt::format("Backup job not ready (status: {})", String(job->Status)));
    if (job->FilePath.empty()) return TextResponse(500, "Backup file not available");

    auto response =
        http::ServeFile(request, http::ZipAttachment(downloadName(request.Query("filename"), clock)), job->FilePath);
    if (!response) {
        return response.error().IsNotFound() ? TextResponse(404, "Backup file not found on disk")
                                             : TextResponse(500, "Backup file not available");
    }
    Logf("[main] Serving backup file {} for job {}", job->FilePath, id);
    return std::move(*response);
}

/// Whether an upload is being taken. Two at once could hold both transfer threads, which downloads and exports need.
struct UploadDesk {
    std::atomic<bool> Busy = false;
};

std::uint64_t mebibytes(std::uint64_t bytes) {
    return bytes >> 20;
}

// What waits in the upload folder is about one archive at most, and the card keeps room for the database and the
// settings.
constexpr std::uint64_t maxWaitingBytes = 512 << 20;
constexpr std::uint64_t keptFreeBytes = 64 << 20;

/// Empty when the folder has room for an upload of that size beside those that wait there.
std::optional<std::string> folderFull(const hmi::BackupTransfers& transfers, std::uint64_t bytes) {
    const std::uint64_t waiting = transfers.UploadedBytes();
    if (waiting + bytes <= maxWaitingBytes) return {};
    return fmt::format("No room for this upload: earlier uploads of {} MiB wait to be restored (at most {} MiB)",
                       mebibytes(waiting), mebibytes(maxWaitingBytes));
}

std::optional<std::string> diskFull(const Path& folder, std::uint64_t bytes) {
    std::error_code failed;
    const std::filesystem::space_info space = std::filesystem::space(folder, failed);
    if (failed) return fmt::format("Cannot tell the free space for the upload: {}", failed.message());
    if (space.available >= bytes + keptFreeBytes) return {};
    return fmt::format("Not enough free space for this upload: {} MiB free", mebibytes(space.available));
}

http::Response uploadBackup(const http::Request& request, hmi::BackupTransfers& transfers, UploadDesk& desk,
                            const platform::Clock& clock) {
    constexpr std::uint64_t maxBytes = 536870912;
    if (request.Method != "POST") return TextResponse(405, "Method not allowed");
    if (!request.FromLoopback && !request.FromOwnPage()) return TextResponse(403, "Forbidden");
    if (desk.Busy.exchange(true))
        return TextResponse(503, "Another backup is being uploaded: try again when it is done");
    const utils::OnExit free([&] { desk.Busy = false; });

    const std::string id = fmt::format("upload-{}", std::chrono::nanoseconds(clock.Wall().time_since_epoch()).count());
    const Path path = transfers.UploadPath(id);
    // The size that the browser announces is refused before a byte is stored; the bytes that come are counted too.
    const std::uint64_t announced = utils::ParseInt<std::uint64_t>(request.Header.Get("Content-Length")).value_or(0);
    if (announced > maxBytes) return TextResponse(413, "Backup too big");
    if (const auto made = utils::MakeDirectories(path.parent_path()); !made) {
        Logf("[main] Cannot store an upload: {}", made.error());
        return TextResponse(500, "Failed to save file");
    }
    std::optional<std::string> refusal = folderFull(transfers, announced);
    if (!refusal) refusal = diskFull(path.parent_path(), announced);
    if (refusal) {
        Logf("[main] Refused an uploaded backup: {}", *refusal);
        return TextResponse(507, *refusal);
    }

    std::string name;
    std::optional<utils::File> file;
    bool complete = false;
    const utils::OnExit removePartial([&] {
        if (file && !complete) std::ignore = utils::RemoveFile(path);
    });

    // A failure to save is told last, so the rest of the body is still read.
    Result<> saved;
    std::uint64_t written = 0;
    const Result<> parsed = http::ReadMultipart(request, maxBytes, [&](const http::FormPart& part) -> utils::Sink {
        if (part.Name != "backup" || !name.empty()) return {};
        name = part.FileName;
        if (!name.ends_with(".zip")) return {};
        auto created = createUpload(path);
        if (!created) {
            saved = Fail(created.error());
            return {};
        }
        file = std::move(*created);
        return [&](std::string_view piece) {
            written += piece.size();
            if (!refusal && written > announced) refusal = folderFull(transfers, written);
            if (saved && !refusal) saved = file->Write(piece);
            return Result<>();
        };
    });
    if (!parsed) {
        Logf("[main] Failed to take an uploaded backup: {}", parsed.error());
        if (parsed.error().Is(std::errc::timed_out)) return TextResponse(408, "Backup upload too slow");
        return parsed.error().Is(std::errc::file_too_large) ? TextResponse(413, "Backup too big")
                                                            : TextResponse(400, "Failed to parse form");
    }
    if (name.empty()) return TextResponse(400, "No file uploaded");
    if (!name.ends_with(".zip")) return TextResponse(400, "Only .zip files are allowed");
    if (refusal) {
        Logf("[main] Refused an uploaded backup: {}", *refusal);
        return TextResponse(507, *refusal);
    }
    if (!saved || !file->Close()) return TextResponse(500, "Failed to save file");

    complete = true;
    transfers.StoreUploadedBackup(id, name);
    Logf("[main] Uploaded backup file {} as {}", name, path);
    const std::string answer =
        utils::Must(codec::WriteJson(codec::Value::Object{{"uploadId", id}, {"filename", name}}));
    return {.Header = {{"Content-Type", "application/json"}}, .Body = answer + "\n"};
}

}  // namespace

void AddBackupRoutes(http::Routes& routes, dispatch::Pool& pool, hmi::BackupTransfers& transfers,
                     const platform::Clock& clock) {
    routes["/cmd/get-backup"] = {
        &pool, [&transfers, &clock](const http::Request& request) { return getBackup(request, transfers, clock); }};
    routes["/cmd/upload-backup"] = {
        &pool, [&transfers, &clock, desk = std::make_shared<UploadDesk>()](const http::Request& request) {
            return uploadBackup(request, transfers, *desk, clock);
        }};
}

}  // namespace morva
