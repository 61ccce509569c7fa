/*
 * Serves finished backups for download and takes uploaded ones, each kind of request on the pool
 * given for it. A download looks up its job and is served only once that is completed. An upload
 * is claimed from the transfers before its body is read, reports its growing size to them piece by
 * piece, and once admitted ends in either StoreUploadedBackup() or AbandonUpload(). The transfers
 * may refuse it or cancel it for another on the way; a cancel stops the reading, while other
 * troubles are noted and answered after the body is read.
 */
#include "backup_routes.h"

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
    // "/backups/monday.zip" gives "monday.zip"; a wish with no name in it gives one with the local
    // date.
    return name.empty() || name == "." ? fmt::format("backup-{}.zip", clock.Local().DateText()) : name;
}

Result<utils::File> createUpload(const Path& path) {
    TRY(utils::MakeDirectories(path.parent_path()));
    // O_EXCL makes this fail on a file that exists, so no earlier upload is overwritten.
    return utils::File::Open(path, O_WRONLY | O_CREAT | O_EXCL);
}

http::Response getBackup(const http::Request& request, hmi::BackupTransfers& transfers, const platform::Clock& clock) {
    const std::string id = request.Query("job");
    if (id.empty()) return TextResponse(400, "Missing job parameter");
    const Result<hmi::BackupJob> job = transfers.FetchBackup(id);
    if (!job) return TextResponse(404, "Backup job not found");
    if (job->Status != hmi::JobStatus::Completed)
        return TextResponse(409, fmt::format("Backup job not ready (status: {})", String(job->Status)));
    if (job->FilePath.empty()) return TextResponse(500, "Backup file not available");

    auto response =
        http::ServeFile(request, http::ZipAttachment(downloadName(request.Query("filename"), clock)), job->FilePath);
    // A completed job does not prove that its file is still there.
    if (!response) {
        return response.error().IsNotFound() ? TextResponse(404, "Backup file not found on disk")
                                             : TextResponse(500, "Backup file not available");
    }
    transfers.Log().Logf("backup files served", "[main] Serving backup file {} for job {}", job->FilePath, id);
    return std::move(*response);
}

/// What the client is told of a refusal.
http::Response refused(const Error& refusal, utils::CountedLog& log) {
    log.Logf("uploads refused", "[main] Refused an uploaded backup: {}", refusal);
    // Busy can pass, so it is 503; any other refusal is told as a lack of room, 507.
    return TextResponse(refusal.Is(std::errc::device_or_resource_busy) ? 503 : 507, refusal.Text);
}

http::Response uploadBackup(const http::Request& request, hmi::BackupTransfers& transfers,
                            const platform::Clock& clock) {
    // 512 MiB, which is 512 times 1024 times 1024 bytes; an announced size of exactly this still
    // passes.
    constexpr std::uint64_t maxBytes = 536870912;
    if (request.Method != "POST") return TextResponse(405, "Method not allowed");
    if (!request.FromLoopback && !request.FromOwnPage()) return TextResponse(403, "Forbidden");

    const std::string id = fmt::format("upload-{}", std::chrono::nanoseconds(clock.Wall().time_since_epoch()).count());
    const Path path = transfers.UploadPath(id);
    // The size that the browser announces is refused before a byte is stored; the bytes that come are counted too.
    const std::uint64_t announced = utils::ParseInt<std::uint64_t>(request.Header.Get("Content-Length")).value_or(0);
    // A missing or unreadable length counts as 0 and passes here; ReadMultipart() gets the same
    // limit for what really comes.
    if (announced > maxBytes) return TextResponse(413, "Backup too big");
    if (const auto made = utils::MakeDirectories(path.parent_path()); !made) {
        Logf("[main] Cannot store an upload: {}", made.error());
        return TextResponse(500, "Failed to save file");
    }
    // By the connection's own address: forwarding headers are the client's to make up.
    const hmi::UploadClaim claim{.Id = id,
                                 .From = request.FromLoopback ? std::string(hmi::PanelAddress) : request.Peer,
                                 .FromPanel = request.FromLoopback,
                                 .Bytes = announced,
                                 .Stop = request.StopBody};
    // A refused claim returns before the guard below exists, so it is not abandoned.
    if (const Result<> admitted = transfers.AdmitUpload(claim); !admitted)
        return refused(admitted.error(), transfers.Log());
    bool stored = false;
    // The file is declared later than this guard and so is destroyed first: it is closed before
    // its upload is abandoned.
    const utils::OnExit abandon([&] {
        if (!stored) transfers.AbandonUpload(id);
    });

    std::string name;
    std::optional<utils::File> file;
    // A failure to save is told last, so the rest of the body is still read.
    Result<> saved;
    std::optional<Error> refusal;
    bool ended = false;
    std::uint64_t written = 0;
    const Result<> parsed = http::ReadMultipart(request, maxBytes, [&](const http::FormPart& part) -> utils::Sink {
        // Only the first "backup" part with a file name is taken; once a name is set, further
        // parts get no sink.
        if (part.Name != "backup" || !name.empty()) return {};
        name = part.FileName;
        if (!name.ends_with(".zip")) return {};
        auto created = createUpload(path);
        if (!created) {
            saved = Fail(created.error());
            return {};
        }
        file = std::move(*created);
        return [&](std::string_view piece) -> Result<> {
            written += piece.size();
            if (const Result<> counted = transfers.UploadReceived(id, written); !counted && !refusal) {
                refusal = counted.error();
                ended = counted.error().Is(std::errc::operation_canceled);
                // Its client is cut off already.
                if (ended) return Fail(counted.error());
            }
            // After a failed write or a refusal nothing more is written, so the first error stays
            // in saved, while written goes on counting.
            if (saved && !refusal) saved = file->Write(piece);
            return {};
        };
    });
    // Cut off while it waited for the client.
    if (const Result<> counted = transfers.UploadReceived(id, written);
        !counted && counted.error().Is(std::errc::operation_canceled)) {
        ended = true;
    }
    // Asked before the parse result, since being cut off can make the parse fail too, which would
    // then be told as a bad form.
    if (ended) {
        transfers.Log().Logf("uploads given up for another", "[main] Gave up the uploaded backup {} for another", id);
        return TextResponse(503, "Another backup upload has taken the place of this one");
    }
    if (!parsed) {
        transfers.Log().Logf("uploads failed", "[main] Failed to take an uploaded backup: {}", parsed.error());
        if (parsed.error().Is(std::errc::timed_out)) return TextResponse(408, "Backup upload too slow");
        return parsed.error().Is(std::errc::file_too_large) ? TextResponse(413, "Backup too big")
                                                            : TextResponse(400, "Failed to parse form");
    }
    if (name.empty()) return TextResponse(400, "No file uploaded");
    if (!name.ends_with(".zip")) return TextResponse(400, "Only .zip files are allowed");
    if (refusal) return refused(*refusal, transfers.Log());
    // Past the checks above, saved without an error means that the file was created, so it is
    // dereferenced only then. Close() can still bring a late write error.
    if (!saved || !file->Close()) return TextResponse(500, "Failed to save file");

    // Disarms the guard, which would otherwise abandon the upload that is being stored.
    stored = true;
    transfers.StoreUploadedBackup(id, name);
    transfers.Log().Logf("uploads taken", "[main] Uploaded backup file {} as {}", name, path);
    const std::string answer =
        utils::Must(codec::WriteJson(codec::Value::Object{{"uploadId", id}, {"filename", name}}));
    return {.Header = {{"Content-Type", "application/json"}}, .Body = answer + "\n"};
}

}  // namespace

void AddBackupRoutes(http::Routes& routes, dispatch::Pool& downloads, dispatch::Pool& uploads,
                     hmi::BackupTransfers& transfers, const platform::Clock& clock) {
    // The handlers hold references, so the transfers and the clock must outlive the routes.
    routes["/cmd/get-backup"] = {&downloads, [&transfers, &clock](const http::Request& request) {
                                     return getBackup(request, transfers, clock);
                                 }};
    routes["/cmd/upload-backup"] = {&uploads, [&transfers, &clock](const http::Request& request) {
                                        return uploadBackup(request, transfers, clock);
                                    }};
}

}  // namespace morva
