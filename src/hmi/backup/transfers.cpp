/*
 * Makes archives for clients that fetch them later, and takes in uploaded archives that wait to be
 * restored. A request becomes a job in a queue; one worker job at a time writes an archive for all
 * that are queued, and the clients ask for the status and then fetch the file. An upload is
 * admitted, reports its growth, and is then stored or abandoned. Jobs, archives and uploads share
 * one mutex, which is not held while an archive is written. The lower-case helpers that touch them
 * expect it to be held, except makeArchive, makeRoomForArchive and sweep, which take it
 * themselves. A sweep each minute removes what has grown old.
 */
#include "hmi/backup/transfers.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "platform/crypto.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

// makeArchive names its files with this and RemoveLeftovers finds them by it.
constexpr std::string_view jobPrefix = "morva-backup-";
// With fractions of a second and an offset such as +01:00.
constexpr const char* rfc3339 = "%Y-%m-%dT%H:%M:%E*S%Ez";

}  // namespace

// The names stand in the order of the enumerators. A value beyond them makes at() throw.
std::string_view String(JobStatus status) {
    constexpr std::array names{"pending", "running", "completed", "failed"};
    return names.at(static_cast<std::size_t>(status));
}

// `this->tempDir` is the member; the parameter has been moved from by then. That needs tempDir to
// be declared before uploadDir.
BackupTransfers::BackupTransfers(Path tempDir, const backup::Archiver& archiver, backup::Worker& worker,
                                 dispatch::Dispatcher& dispatcher)
    : tempDir(std::move(tempDir)),
      uploadDir(this->tempDir / "morva-uploads"),
      archiver(archiver),
      worker(worker),
      clock(dispatcher.Clock()),
      sweeper(dispatcher.Periodic(1min, [this] { sweep(); })) {}

// Goes by file names alone and knows nothing of jobs, so it is for the time before any archive or
// upload is made.
void BackupTransfers::RemoveLeftovers() const {
    utils::RemoveMatching(tempDir, jobPrefix, ".zip");
    utils::RemoveMatching(uploadDir, "upload-", ".zip");
}

Result<BackupJob> BackupTransfers::CreateRemoteBackup(const Requester& by) {
    const std::string id = utils::ToHex(platform::RandomBytes(8));
    const BackupJob created{.ID = id, .CreatedAt = timeText(rfc3339)};

    const std::scoped_lock lock(mutex);
    // While `archiving` is set, a worker job is posted or running, and a new request just joins
    // the queue. If the post fails, the call returns before any job has been recorded or replaced.
    if (!archiving) {
        // The job may start at once, but it waits for the mutex before it takes its batch, and by
        // then this request is in the queue.
        TRY(worker.Post([this](const std::stop_token& stop) { makeArchive(stop); }));
        archiving = true;
    }
    // The newer request of an address takes its older one's place, whatever has become of that.
    std::vector<std::string> older;
    // Collected first, because forgetJob erases from the map that this loop walks.
    for (const auto& [other, job] : jobs) {
        if (job.By.From == by.From) older.push_back(other);
    }
    for (const std::string& other : older) forgetJob(other);
    if (jobs.size() >= MaxJobs) {
        // False sorts before true: network jobs go before the panel's, then those nobody has asked
        // about, then the lowest Order. A network job that was never asked about goes before an
        // older one that was.
        const auto oldest = std::ranges::min_element(jobs, {}, [](const auto& entry) {
            const Job& job = entry.second;
            return std::tuple{job.By.FromPanel, job.Asked, job.Order};
        });
        // A copy: the key goes with the job, before the id is done with.
        forgetJob(std::string(oldest->first));
    }
    jobs[id] = {.Record = created, .By = by, .Order = jobsMade++};
    queued.push_back(id);
    log.Logf("backup jobs created", "[backup] Created backup job {} for {}", id, by.From);
    // The job has begun once it waits for the next archive, however long another backup takes at the worker.
    jobs[id].Record.Status = JobStatus::Running;
    log.Logf("backup jobs started", "[backup] Starting backup job {}", id);
    return created;
}

void BackupTransfers::forgetJob(const std::string& id) {
    const auto found = jobs.find(id);
    if (found == jobs.end()) return;
    // Taken out before the erase, so that releaseArchive neither counts this job as a holder nor
    // loses the path.
    const BackupJob record = std::move(found->second.Record);
    jobs.erase(found);
    // A job whose archive is being written is no longer in the queue; makeArchive finds it missing
    // when it is done.
    std::erase(queued, id);
    if (record.Status == JobStatus::Completed) releaseArchive(record.FilePath);
}

// Requests that were queued together share one file, which goes with the last completed job that
// names it. A path that is not in `archives` is left alone.
void BackupTransfers::releaseArchive(const std::string& path) {
    const bool held = std::ranges::any_of(jobs, [&](const auto& entry) {
        return entry.second.Record.Status == JobStatus::Completed && entry.second.Record.FilePath == path;
    });
    if (held || !archives.erase(path)) return;
    std::ignore = utils::RemoveFile(path);
}

// Called with the mutex held when a worker job ends. It posts a further job if requests have come
// in meanwhile, and otherwise clears `archiving` so that the next request posts one.
void BackupTransfers::archiveNext() {
    archiving = !queued.empty();
    if (!archiving) return;
    const Result<> posted = worker.Post([this](const std::stop_token& stop) { makeArchive(stop); });
    if (posted) return;
    // No job will take the queue now, so all in it fail, and the next request tries the worker
    // anew.
    archiving = false;
    for (const std::string& id : queued) {
        // Each queued id has its job, because forgetJob removes both.
        Job& job = jobs.at(id);
        BackupJob& record = job.Record;
        job.Ended = clock.Now();
        record.CompletedAt = timeText(rfc3339);
        record.Status = JobStatus::Failed;
        record.Error = posted.error().Text;
        log.Logf("backup jobs failed", "[backup] Backup job {} failed: {}", id, posted.error());
    }
    queued.clear();
}

void BackupTransfers::makeArchive(const std::stop_token& stop) {
    // Each of them asked for what the data directory holds after its request, which this archive does.
    std::vector<std::string> batch;
    Path path;
    {
        // The batch is fixed before the data is read. A request that comes later waits for the
        // next archive, as this one might lack what it asked for.
        const std::scoped_lock lock(mutex);
        batch.assign(queued.begin(), queued.end());
        queued.clear();
        // Happens when the queued jobs were forgotten before the worker came to them.
        if (batch.empty()) return archiveNext();
        // Named after the first job of the batch, though all of the batch share it.
        path = tempDir / fmt::format("{}{}-{}.zip", jobPrefix, batch.front(), timeText("%Y-%m-%d-%H%M%S"));
    }
    const bool withoutHistory = !archiver.HoldsHistory();
    Result<> written = makeRoomForArchive();
    if (written) written = archiver.BackupToZip(path, stop, &log);
    // If the size cannot be read, the earlier estimate is kept; the value that file_size returns
    // then is no size.
    std::error_code unknown;
    const std::uintmax_t bytes = written ? std::filesystem::file_size(path, unknown) : 0;

    const std::scoped_lock lock(mutex);
    // Stays false if every job of the batch was replaced during the writing. Nobody could fetch
    // the file then, so it is deleted.
    bool held = false;
    for (const std::string& id : batch) {
        const auto found = jobs.find(id);
        // Or another request of its address has taken its place meanwhile.
        if (found == jobs.end()) continue;
        BackupJob& record = found->second.Record;
        found->second.Ended = clock.Now();
        record.CompletedAt = timeText(rfc3339);
        if (written) {
            held = true;
            record.Status = JobStatus::Completed;
            record.FilePath = path;
            record.WithoutHistory = withoutHistory;
            log.Logf("backup jobs completed", "[backup] Backup job {} completed: {}", id, path);
        } else {
            record.Status = JobStatus::Failed;
            record.Error = written.error().Text;
            log.Logf("backup jobs failed", "[backup] Backup job {} failed: {}", id, written.error());
        }
    }
    if (written) {
        lastArchiveBytes = unknown ? lastArchiveBytes : bytes;
        if (held) {
            archives[path] = {.Bytes = lastArchiveBytes, .Made = clock.Now()};
        } else {
            std::ignore = utils::RemoveFile(path);
        }
    }
    archiveNext();
}

// Runs before each archive and drops waiting ones until the new one fits, taking the size of the
// last archive as its estimate. It takes the mutex itself, so it must be called without it.
Result<> BackupTransfers::makeRoomForArchive() {
    std::error_code failed;
    const std::filesystem::space_info space = std::filesystem::space(tempDir, failed);
    if (failed) return Fail("Cannot tell the free space for the backup: {}", failed.message());

    const std::scoped_lock lock(mutex);
    std::uint64_t waiting = 0;
    for (const auto& [path, archive] : archives) waiting += archive.Bytes;
    // What waits may take a share of the room that it and the free space make together.
    const std::uint64_t share = (space.available + waiting) / ArchiveShare;
    std::uint64_t freed = 0;
    // If ArchiveShare were 2, with 600 MiB free and 200 waiting, the share would be 400: a further
    // 200 fits, while 250 makes 450 and an archive is dropped. Dropping does not change the share,
    // as the room only moves from waiting to free. With nothing left waiting the loop ends, even
    // if the new archive alone exceeds the share.
    while (waiting > 0 && waiting + lastArchiveBytes > share) {
        std::optional<std::string> oldest;
        std::tuple<bool, platform::Time> oldestRank;
        for (const auto& [path, archive] : archives) {
            const auto [forPanel, asked] = holdersOf(path);
            if (forPanel) continue;
            // Archives that nobody has asked about or fetched go first, and the oldest among them.
            // One that was asked about goes only when no such archive is left.
            const std::tuple rank{asked || archive.Fetched, archive.Made};
            if (!oldest || rank < oldestRank) {
                oldest = path;
                oldestRank = rank;
            }
        }
        if (!oldest) {
            return Fail("No room for the backup: the panel's own archive waits to be fetched ({} MiB)", waiting >> 20);
        }
        // Both sizes are read before dropArchive erases the entry.
        waiting -= archives.at(*oldest).Bytes;
        freed += archives.at(*oldest).Bytes;
        dropArchive(*oldest);
    }
    // The share says nothing about an almost full disk, so the real room is checked as well, with
    // what was just freed.
    if (space.available + freed < lastArchiveBytes) {
        return Fail(
            Error{fmt::format("Not enough free space for the backup: {} MiB free", (space.available + freed) >> 20),
                  std::make_error_code(std::errc::no_space_on_device)});
    }
    return {};
}

// First: one of the completed jobs on this file is the panel's. Second: somebody has asked about
// one of them.
std::pair<bool, bool> BackupTransfers::holdersOf(const std::string& path) const {
    std::pair<bool, bool> found;
    for (const auto& [id, job] : jobs) {
        if (job.Record.Status != JobStatus::Completed || job.Record.FilePath != path) continue;
        found.first = found.first || job.By.FromPanel;
        found.second = found.second || job.Asked;
    }
    return found;
}

// The jobs stay, as failed ones, so their clients learn the reason instead of finding no job. The
// path is used after the erase, so it must not be a reference to the key or to a job's FilePath.
void BackupTransfers::dropArchive(const std::string& path) {
    std::size_t holders = 0;
    for (auto& [id, job] : jobs) {
        if (job.Record.Status != JobStatus::Completed || job.Record.FilePath != path) continue;
        ++holders;
        job.Record.Status = JobStatus::Failed;
        job.Record.FilePath.clear();
        job.Record.Error = "its archive made way for a newer one before it was fetched";
    }
    archives.erase(path);
    std::ignore = utils::RemoveFile(path);
    log.Logf("archives dropped for room",
             "[backup] Dropped the archive {} of {} backup jobs to make room for a newer one", path, holders);
}

Result<BackupJob> BackupTransfers::GetBackupJobStatus(const std::string& id) {
    const std::scoped_lock lock(mutex);
    const auto found = jobs.find(id);
    if (found == jobs.end()) return Fail("backup job not found");
    // Marks that a client is still interested, which spares the job and its archive when others
    // can go instead.
    found->second.Asked = true;
    return found->second.Record;
}

Result<BackupJob> BackupTransfers::FetchBackup(const std::string& id) {
    const std::scoped_lock lock(mutex);
    const auto found = jobs.find(id);
    if (found == jobs.end()) return Fail("backup job not found");
    const BackupJob& record = found->second.Record;
    // Set when the file is asked for, not when it has arrived. From then on the archive keeps for
    // Lifetime. A job without an archive has no entry to mark.
    if (const auto archive = archives.find(record.FilePath); archive != archives.end()) archive->second.Fetched = true;
    return record;
}

Path BackupTransfers::UploadPath(const std::string& id) const {
    return uploadDir / (id + ".zip");
}

// Decides first and acts afterwards: makeWayAndRoom changes nothing, so a refused claim leaves all
// other uploads as they were.
Result<> BackupTransfers::AdmitUpload(UploadClaim claim) {
    std::error_code failed;
    const std::filesystem::space_info space = std::filesystem::space(uploadDir, failed);
    if (failed) {
        return Fail(Error{fmt::format("Cannot tell the free space for the upload: {}", failed.message()),
                          std::make_error_code(std::errc::no_space_on_device)});
    }
    // Stops and deletions wait until the mutex is released, so a Stop that leads to AbandonUpload
    // or another locking method does not block on it.
    std::vector<std::function<void()>> stops;
    std::vector<Path> dropped;
    {
        const std::scoped_lock lock(mutex);
        const Making making = TRY(makeWayAndRoom(claim, space.available));
        forgetOldUploads();
        const platform::Time now = clock.Now();
        for (const std::string& id : making.Ended) {
            InFlight& flight = receiving.at(id);
            // The entry stays until its receiver abandons it. Meanwhile UploadReceived turns it
            // away, and it no longer counts as in flight.
            flight.Ended = true;
            stops.push_back(flight.Claim.Stop);
            // It had its turn, however long ago that began.
            noteUpload(flight.Claim.From, now);
            log.Logf("uploads ended for another", "[backup] Ended the upload {} from {} to make way for {} from {}", id,
                     flight.Claim.From, claim.Id, claim.From);
        }
        for (const std::string& id : making.Dropped) {
            // Logged before the erase, which takes the address with it.
            log.Logf("uploaded backups dropped for another",
                     "[backup] Dropped the uploaded backup {} from {} to make room for {} from {}", id,
                     uploads.at(id).From, claim.Id, claim.From);
            uploads.erase(id);
            dropped.push_back(UploadPath(id));
        }
        noteUpload(claim.From, now);
        // Copied out before the claim is moved into the entry.
        const std::uint64_t bytes = claim.Bytes;
        const std::string id = claim.Id;
        receiving[id] = {.Claim = std::move(claim), .Bytes = bytes, .Order = admissions++, .Admitted = now};
    }
    for (const auto& stop : stops) {
        if (stop) stop();
    }
    for (const Path& path : dropped) std::ignore = utils::RemoveFile(path);
    return {};
}

// Counts stored uploads only, not those in flight.
bool BackupTransfers::hasWaiting(const std::string& from) const {
    return std::ranges::any_of(uploads, [&](const auto& entry) { return entry.second.From == from; });
}

// Shifting by 20 bits turns bytes into whole MiB, rounded down.
Failure BackupTransfers::noRoom(std::uint64_t waitingBytes) {
    return Fail(Error{fmt::format("No room for this upload: earlier uploads of {} MiB wait to be restored (at most {} "
                                  "MiB)",
                                  waitingBytes >> 20, MaxUploadBytes >> 20),
                      std::make_error_code(std::errc::no_space_on_device)});
}

void BackupTransfers::noteUpload(const std::string& from, platform::Time when) {
    std::deque<platform::Time>& lately = uploadedLately[from];
    // Appended as they come, so the front is the oldest and the back the latest; forgetOldUploads
    // relies on both.
    lately.push_back(when);
    // An address that keeps coming counts as having had this many, which is more than any client that is served.
    constexpr std::size_t remembered = 64;
    if (lately.size() > remembered) lately.pop_front();
}

void BackupTransfers::forgetOldUploads() {
    // However many addresses a neighbour takes, each of which then counts as new.
    constexpr std::size_t addresses = 1024;
    for (auto entry = uploadedLately.begin(); entry != uploadedLately.end();) {
        auto& times = entry->second;
        while (!times.empty() && clock.Since(times.front()) > UploadMemory) times.pop_front();
        entry = times.empty() ? uploadedLately.erase(entry) : std::next(entry);
    }
    // The address whose last upload is longest ago goes first. No list is empty here, as the loop
    // above has erased those, so back() is valid.
    while (uploadedLately.size() >= addresses) {
        uploadedLately.erase(
            std::ranges::min_element(uploadedLately, {}, [](const auto& entry) { return entry.second.back(); }));
    }
}

// Adds the recent times noted for the address to the older uploads that it still holds. Recent
// ones it holds are in the notes already and must not count twice: two noted times and one old
// stored upload make 3.
std::size_t BackupTransfers::uploadsLately(const std::string& from) const {
    const auto recent = [&](platform::Time admitted) { return clock.Since(admitted) <= UploadMemory; };
    std::size_t count = 0;
    if (const auto found = uploadedLately.find(from); found != uploadedLately.end())
        count = std::ranges::count_if(found->second, recent);
    // What it still holds counts however long ago it came.
    for (const auto& [id, flight] : receiving) {
        if (!flight.Ended && flight.Claim.From == from && !recent(flight.Admitted)) ++count;
    }
    for (const auto& [id, upload] : uploads) {
        if (upload.From == from && !recent(upload.Admitted)) ++count;
    }
    return count;
}

// Plans in three steps what must go for the claim: the address's own uploads, then one in flight
// if all places are taken, then stored ones until there is room. It returns ids only; AdmitUpload
// carries the plan out.
Result<BackupTransfers::Making> BackupTransfers::makeWayAndRoom(const UploadClaim& claim,
                                                                std::uint64_t freeBytes) const {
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

    // The address's own uploads are already given up here, so replacing one needs no further
    // place.
    const auto flying =
        std::ranges::count_if(receiving, [&](const auto& entry) { return !entry.second.Ended && !given(entry.first); });
    if (static_cast<std::size_t>(flying) >= MaxUploadsInFlight) {
        // An upload that is being served goes only for the panel, or for an address that has had fewer of them
        // lately than its own: one that has been cut off and comes again, or that sends one after another, is no
        // newcomer. Of those, the address that has had the most gives way, with its newest.
        const std::size_t newcomers = claim.FromPanel ? 0 : uploadsLately(claim.From);
        std::optional<std::string> chosen;
        std::size_t most = 0;
        for (const auto& [id, flight] : receiving) {
            // An upload from the panel is not ended for another address.
            if (flight.Ended || flight.Claim.FromPanel || flight.Claim.From == claim.From) continue;
            const std::size_t had = uploadsLately(flight.Claim.From);
            // Having had just as many is not enough. If the claimant has had 1 and the two in
            // flight 1 and 3, the one with 3 goes; if both have had 1, the claim is refused.
            if (!claim.FromPanel && had <= newcomers) continue;
            if (!chosen || had > most || (had == most && flight.Order > receiving.at(*chosen).Order)) {
                chosen = id;
                most = had;
            }
        }
        if (!chosen) {
            return Fail(Error{"Another backup is being uploaded: try again when it is done",
                              std::make_error_code(std::errc::device_or_resource_busy)});
        }
        // Ending one is enough, since no more than MaxUploadsInFlight are ever admitted at a time.
        making.Ended.push_back(*chosen);
    }

    // The panel's technician, or a browser that has nothing waiting yet, is the one who is about to restore.
    const bool favoured = claim.FromPanel || !hasWaiting(claim.From);
    // An address whose stored upload is being replaced still counts as having one waiting, so it
    // cannot push out others for a larger one.
    const auto mayGiveRoom = [&](const std::string& id, const std::string& from, bool fromPanel) {
        return favoured && !given(id) && from != claim.From && !fromPanel;
    };
    // Only what waits takes room: an upload in flight is ended only to make way, or two browsers that each need
    // room could end each other's turn by turn.
    std::uint64_t waiting = 0;
    std::uint64_t freed = 0;
    // What the claim replaces counts as freed already, although AdmitUpload deletes the files
    // later.
    for (const auto& [id, upload] : uploads) (given(id) ? freed : waiting) += upload.Bytes;
    // Two limits must hold: the total of stored uploads, and the free space with KeptFreeBytes to
    // spare. If the total were limited to 1000 MiB, 700 waiting and a claim of 400 would exceed
    // it; dropping the oldest, of 300, leaves 400 + 400, which fits.
    while (waiting + claim.Bytes > MaxUploadBytes || freeBytes + freed < claim.Bytes + KeptFreeBytes) {
        std::optional<std::string> oldest;
        for (const auto& [id, upload] : uploads) {
            if (!mayGiveRoom(id, upload.From, upload.FromPanel)) continue;
            if (!oldest || upload.UploadedAt < uploads.at(*oldest).UploadedAt) oldest = id;
        }
        if (!oldest && waiting + claim.Bytes > MaxUploadBytes) return noRoom(waiting);
        if (!oldest) {
            return Fail(
                Error{fmt::format("Not enough free space for this upload: {} MiB free", (freeBytes + freed) >> 20),
                      std::make_error_code(std::errc::no_space_on_device)});
        }
        // Being on the list keeps it from being chosen again, so the loop ends after each upload
        // has gone once at most.
        making.Dropped.push_back(*oldest);
        waiting -= uploads.at(*oldest).Bytes;
        freed += uploads.at(*oldest).Bytes;
    }
    return making;
}

// `bytes` is the total so far. Up to the admitted size nothing is checked again; beyond it, the
// total with the stored uploads must still keep to the limit.
Result<> BackupTransfers::UploadReceived(const std::string& id, std::uint64_t bytes) {
    const std::scoped_lock lock(mutex);
    const auto found = receiving.find(id);
    if (found == receiving.end()) return Fail("the upload {} was not admitted", id);
    InFlight& flight = found->second;
    // This is how a receiver learns that its upload was ended, even if the claim had no Stop.
    if (flight.Ended) {
        return Fail(Error{"it has made way for another", std::make_error_code(std::errc::operation_canceled)});
    }
    if (bytes <= flight.Bytes) return {};
    std::uint64_t waiting = 0;
    for (const auto& [waitingId, upload] : uploads) waiting += upload.Bytes;
    if (waiting + bytes > MaxUploadBytes) return noRoom(waiting);
    // The larger size now counts as admitted, so the sum is not made again until the upload
    // outgrows it.
    flight.Bytes = bytes;
    return {};
}

// For an upload that has not been stored: the file goes, but an entry in `uploads` would stay. An
// unknown id does no harm.
void BackupTransfers::AbandonUpload(const std::string& id) {
    {
        const std::scoped_lock lock(mutex);
        receiving.erase(id);
    }
    std::ignore = utils::RemoveFile(UploadPath(id));
}

// The file must be complete at its UploadPath, since its size is taken from there. Address and
// time of admission move over from the entry in flight, which ends here.
void BackupTransfers::StoreUploadedBackup(const std::string& id, const std::string& originalName) {
    std::error_code gone;
    const std::uintmax_t bytes = std::filesystem::file_size(UploadPath(id), gone);
    const std::scoped_lock lock(mutex);
    // A size that cannot be read counts as 0 in the sums of stored uploads.
    Upload upload{.OriginalName = originalName, .UploadedAt = clock.Now(), .Bytes = gone ? 0 : bytes};
    upload.Admitted = upload.UploadedAt;
    if (const auto found = receiving.find(id); found != receiving.end()) {
        upload.From = found->second.Claim.From;
        upload.FromPanel = found->second.Claim.FromPanel;
        upload.Admitted = found->second.Admitted;
        receiving.erase(found);
    }
    uploads[id] = std::move(upload);
    log.Logf("uploaded backups stored", "[backup] Stored uploaded backup {}: {}", id, originalName);
}

// Says where the file belongs, without looking whether it is still on the disk.
Result<Path> BackupTransfers::GetUploadedBackup(const std::string& id) const {
    const std::scoped_lock lock(mutex);
    if (!uploads.contains(id)) return Fail("uploaded backup not found");
    return UploadPath(id);
}

std::vector<std::string> BackupTransfers::ListUploadedBackups() const {
    const std::scoped_lock lock(mutex);
    std::vector<std::string> names;
    // BackupService cuts the id off again at the first colon.
    for (const auto& [id, upload] : uploads) names.push_back(id + ":" + upload.OriginalName);
    return names;
}

void BackupTransfers::sweep() {
    {
        const std::scoped_lock lock(mutex);
        std::vector<std::string> old;
        for (const auto& [path, archive] : archives) {
            const platform::Duration age = clock.Since(archive.Made);
            // An archive that was never fetched goes after UnfetchedLifetime, and any other after
            // Lifetime.
            if (age > Lifetime || (!archive.Fetched && age > UnfetchedLifetime)) old.push_back(path);
        }
        // A completed job goes together with its archive, whatever its own age. A failed one goes
        // Lifetime after its end, and one that has not ended stays.
        std::erase_if(jobs, [&](const auto& entry) {
            const auto& [id, job] = entry;
            const bool archived = job.Record.Status == JobStatus::Completed;
            if (archived ? std::ranges::count(old, job.Record.FilePath) == 0
                         : !job.Ended || clock.Since(*job.Ended) <= Lifetime) {
                return false;
            }
            log.Logf("old backup jobs cleaned up", "[backup] Cleaned up old backup job {}", id);
            return true;
        });
        for (const std::string& path : old) {
            archives.erase(path);
            std::ignore = utils::RemoveFile(path);
        }
        std::erase_if(uploads, [&](const auto& entry) {
            const auto& [id, upload] = entry;
            if (clock.Since(upload.UploadedAt) <= Lifetime) return false;
            std::ignore = utils::RemoveFile(UploadPath(id));
            log.Logf("old uploaded backups cleaned up", "[backup] Cleaned up old uploaded backup {}", id);
            return true;
        });
        forgetOldUploads();
    }
    // Called once the mutex is free again.
    log.Tell();
}

// The wall clock in the local zone, for file names and records; ages are measured with Since
// instead.
std::string BackupTransfers::timeText(const std::string& pattern) const {
    return clock.LocalZone().Format(pattern, clock.Wall());
}

}  // namespace morva::hmi
