#include "backup_routes.h"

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

http::Response uploadBackup(const http::Request& request, hmi::BackupTransfers& transfers,
                            const platform::Clock& clock) {
    constexpr std::uint64_t maxBytes = 536870912;
    if (request.Method != "POST") return TextResponse(405, "Method not allowed");
    if (!request.FromLoopback && !request.FromOwnPage()) return TextResponse(403, "Forbidden");

    const std::string id = fmt::format("upload-{}", std::chrono::nanoseconds(clock.Wall().time_since_epoch()).count());
    const Path path = transfers.UploadPath(id);
    std::string name;
    std::optional<utils::File> file;
    bool complete = false;
    const utils::OnExit removePartial([&] {
        if (file && !complete) std::ignore = utils::RemoveFile(path);
    });

    // A failure to save is told last, so the rest of the body is still read.
    Result<> saved;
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
            if (saved) saved = file->Write(piece);
            return Result<>();
        };
    });
    if (!parsed) {
        return parsed.error().Is(std::errc::file_too_large) ? TextResponse(413, "Backup too big")
                                                            : TextResponse(400, "Failed to parse form");
    }
    if (name.empty()) return TextResponse(400, "No file uploaded");
    if (!name.ends_with(".zip")) return TextResponse(400, "Only .zip files are allowed");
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
        &pool, [&transfers, &clock](const http::Request& request) { return uploadBackup(request, transfers, clock); }};
}

}  // namespace morva
