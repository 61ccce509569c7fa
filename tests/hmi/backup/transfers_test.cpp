/*
 * Drives hmi::BackupTransfers from both ends: backup jobs asked for by an address, and archives
 * uploaded from one. Jobs are created on the test's thread and archived on a worker, so a test
 * calls Drain before it looks at results, and Lockstep::Run lets lifetimes pass. To keep jobs
 * queued, a test posts a task that waits on a promise; it has to set that promise before it
 * drains, or Drain would wait on a blocked worker. Uploads builds on the same fixture and adds
 * admission, storing and the callbacks that end an upload.
 */
#include "hmi/backup/transfers.h"

#include <future>

#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

// Members are destroyed in reverse order, so transfers goes before the archiver, worker and folder
// it was built on. Keep it declared last.
struct Transfers : Test, StateRig {
    LogCapture log;
    TempDir temp;
    backup::Worker worker;
    backup::Archiver archiver{State, Clock, {"1.0.0", "F34C"}};
    hmi::BackupTransfers transfers{temp.Root(), archiver, worker, Dispatcher};

    // Returns without waiting for the worker, so the job behind the id may still be unfinished.
    // The word "panel" stands in for an address and sets FromPanel as well.
    std::string Create(const std::string& from = "192.168.1.20") {
        return utils::Must(transfers.CreateRemoteBackup({.From = from, .FromPanel = from == "panel"})).ID;
    }

    // Finished means that the job has run, not that it succeeded: AFailedJobSaysWhy gets its
    // failed job from here. Draining after one job also gives it an archive of its own, where jobs
    // that queue up together would share one.
    hmi::BackupJob FinishedJob(const std::string& from = "192.168.1.20") {
        const std::string id = Create(from);
        worker.Drain();
        return utils::Must(transfers.GetBackupJobStatus(id));
    }

    // The iterator does not descend into folders, so uploads under morva-uploads are not counted.
    std::vector<Path> Archives() {
        std::vector<Path> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp.Root())) {
            if (entry.path().extension() == ".zip") found.push_back(entry.path());
        }
        return found;
    }
};

TEST_F(Transfers, AnArchiveThatNobodyFetchesGoesAfterMinutesAFetchedOneAfterTheHour) {
    // The two jobs need different addresses, since a second one from the same address would take
    // the first one's place.
    const hmi::BackupJob ignored = FinishedJob("192.168.1.7");
    const hmi::BackupJob fetched = FinishedJob("192.168.1.8");
    ASSERT_OK(transfers.FetchBackup(fetched.ID));
    temp.Write("morva-uploads/upload-1.zip", "");
    // The name holds a colon to show that the listing is the id, a colon and the name as given:
    // the first colon ends the id.
    transfers.StoreUploadedBackup("upload-1", "a:b.zip");

    Lockstep::Run(hmi::BackupTransfers::UnfetchedLifetime + 1min);
    EXPECT_EQ(Verdict(transfers.GetBackupJobStatus(ignored.ID)), "backup job not found");
    EXPECT_FALSE(utils::Exists(ignored.FilePath));
    EXPECT_TRUE(utils::Exists(fetched.FilePath));
    EXPECT_THAT(transfers.ListUploadedBackups(), ElementsAre("upload-1:a:b.zip"));

    // Together with the step above this makes Lifetime + 1 min since the jobs were created,
    // whatever the two constants are, so the fetched archive and the upload are both just past
    // their end.
    Lockstep::Run(hmi::BackupTransfers::Lifetime - hmi::BackupTransfers::UnfetchedLifetime);
    EXPECT_EQ(Verdict(transfers.GetBackupJobStatus(fetched.ID)), "backup job not found");
    EXPECT_FALSE(utils::Exists(fetched.FilePath));
    EXPECT_FALSE(utils::Exists(temp / "morva-uploads/upload-1.zip"));
    EXPECT_EQ(Verdict(transfers.GetUploadedBackup("upload-1")), "uploaded backup not found");
}

TEST_F(Transfers, AnAddressHoldsOneJobEachNewerTakingTheOldersPlaceWhateverBecameOfIt) {
    const hmi::BackupJob made = FinishedJob();
    std::promise<void> release;
    // Occupies the worker until release is set, so that the jobs created below stay queued.
    // share() turns the future into a copyable one, which keeps the lambda copyable too.
    ASSERT_OK(worker.Post([waiting = release.get_future().share()](const std::stop_token&) { waiting.wait(); }));
    const std::string other = Create("192.168.1.21");
    // Same address as made, which has already completed: its job and its file go at once, while
    // the worker is still held.
    const std::string waiting = Create();
    EXPECT_EQ(Verdict(transfers.GetBackupJobStatus(made.ID)), "backup job not found");
    EXPECT_FALSE(utils::Exists(made.FilePath));
    // This time the job that gives way has not been archived yet.
    const std::string newest = Create();
    EXPECT_EQ(Verdict(transfers.GetBackupJobStatus(waiting)), "backup job not found");

    release.set_value();
    worker.Drain();
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(newest)).Status, hmi::JobStatus::Completed);
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(other)).Status, hmi::JobStatus::Completed);
    // The archive of made is gone, and other and newest were served by a single one.
    EXPECT_EQ(Archives().size(), 1);
}

TEST_F(Transfers, ACrowdOfJobsSharesTheNextArchiveSoThatARestoreWaitsBehindOneAtMost) {
    std::promise<void> release;
    ASSERT_OK(worker.Post([waiting = release.get_future().share()](const std::stop_token&) { waiting.wait(); }));
    // More addresses than the worker has room for jobs, and than the table keeps.
    std::vector<std::string> first, second;
    for (int n = 0; n < 300; ++n) first.push_back(Create(fmt::format("fd00::{:x}", n)));
    const std::string panel = Create("panel");
    std::vector<hmi::JobStatus> seenByTheRestore;
    // Stands for a restore that is queued after the first 301 jobs but before the second hundred.
    // It reads second by reference, which is sound because it cannot run until release is set,
    // after the loop below has filled that vector.
    ASSERT_OK(worker.Post([&](const std::stop_token&) {
        for (const std::string& id : {first.back(), panel, second.back()})
            seenByTheRestore.push_back(utils::Must(transfers.GetBackupJobStatus(id)).Status);
    }));
    for (int n = 0; n < 100; ++n) second.push_back(Create(fmt::format("10.0.0.{}", n)));

    release.set_value();
    worker.Drain();
    // second.back() was created after the restore was queued and yet is complete when the restore
    // runs: it was served by the archive made ahead of it instead of needing one behind it.
    EXPECT_THAT(seenByTheRestore, Each(hmi::JobStatus::Completed));
    // The oldest job was pushed out of the table by the crowd, while the panel's, created after
    // it, is still there.
    EXPECT_EQ(Verdict(transfers.GetBackupJobStatus(first.front())), "backup job not found");
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(panel)).FilePath,
              utils::Must(transfers.GetBackupJobStatus(second.back())).FilePath);
    EXPECT_EQ(Archives().size(), 1);
    EXPECT_EQ(log.Count("Created backup job"), 1);

    Lockstep::Run(1min);
    // 300 + 1 + 100 = 401 jobs were created. One was logged by itself, as counted above, and the
    // other 400 are summed up here. Completions are fewer because jobs that were pushed out do not
    // complete.
    EXPECT_TRUE(
        log.Has("[backup] Not logged one by one within the last minute: 255 backup jobs completed, 400 "
                "backup jobs created, 400 backup jobs started"));
}

TEST_F(Transfers, AJobThatItsBrowserFollowsOutlastsACrowdOfAddressesThatNeverAsk) {
    const std::string technician = Create();
    // This one query is what sets the job apart. In the test above, the first job of a crowd is
    // gone after 400 more when nobody has asked about it; this one outlasts 1000.
    ASSERT_OK(transfers.GetBackupJobStatus(technician));
    for (int n = 0; n < 1000; ++n) Create(fmt::format("fd00::{:x}", n));
    worker.Drain();
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(technician)).Status, hmi::JobStatus::Completed);
}

struct Uploads : Transfers {
    // Counts the Stop calls by upload id, so that a second call for the same upload shows up as
    // well as a missing one.
    std::map<std::string, int> stopped;
    int next = 0;

    Uploads() { std::filesystem::create_directories(temp / "morva-uploads"); }

    /// Admits an upload from that address, the panel's as "panel", and returns its id or the refusal.
    std::string Claim(const std::string& from, std::uint64_t mebibytes = 1) {
        // The number is used up even when the upload is refused, so no two claims share an id.
        const std::string id = fmt::format("upload-{}", ++next);
        const Result<> admitted = transfers.AdmitUpload(
            {.Id = id, .From = from, .FromPanel = from == "panel", .Bytes = mebibytes << 20, .Stop = [this, id] {
                 ++stopped[id];
             }});
        // Ids and refusals come back through the same string; callers tell them apart by comparing
        // the text or by the prefix "upload-".
        return admitted ? id : admitted.error().Text;
    }

    /// Stores it as an archive of that size, which takes no room on the test's disk.
    void Store(const std::string& id, std::uint64_t mebibytes = 1) {
        temp.Write("morva-uploads/" + id + ".zip", "");
        // resize_file needs a file that exists, hence the empty write before it. The size has to
        // be right before the archive is handed over: 500 << 20 gives 524,288,000 bytes.
        std::filesystem::resize_file(transfers.UploadPath(id), mebibytes << 20);
        transfers.StoreUploadedBackup(id, id + ".zip");
    }

    // Asks by reporting zero received bytes, which is refused once the upload has been ended. It
    // also checks that the refusal and the Stop callback agree: an ended upload was stopped
    // exactly once, a live one not at all.
    bool Ended(const std::string& id) {
        const Result<> received = transfers.UploadReceived(id, 0);
        EXPECT_EQ(!received, stopped[id] == 1) << id;
        return !received && received.error().Is(std::errc::operation_canceled);
    }

    // Keeps the part before the first colon, which is the id, in the order of the listing.
    std::vector<std::string> Waiting() {
        std::vector<std::string> ids;
        for (const std::string& listed : transfers.ListUploadedBackups())
            ids.emplace_back(utils::Cut(listed, ":").Before);
        return ids;
    }
};

TEST_F(Uploads, AnAddressHoldsOneInFlightAndOneWaitingEachNewerTakingTheOldersPlace) {
    const std::string first = Claim("192.168.1.7");
    const std::string second = Claim("192.168.1.7");
    EXPECT_TRUE(Ended(first));
    EXPECT_FALSE(Ended(second));
    // Cleaning up after the ended upload must not touch its successor, which is stored next.
    transfers.AbandonUpload(first);
    Store(second);
    // The waiting archive and its file go as soon as the newer upload is admitted, not when that
    // one is stored.
    const std::string third = Claim("192.168.1.7");
    EXPECT_THAT(Waiting(), IsEmpty());
    EXPECT_FALSE(utils::Exists(transfers.UploadPath(second)));
    // Refused, a newer one takes nothing.
    EXPECT_EQ(Claim("192.168.1.7", 600),
              "No room for this upload: earlier uploads of 0 MiB wait to be restored (at most 512 MiB)");
    EXPECT_FALSE(Ended(third));
    Store(third);
    EXPECT_THAT(Waiting(), ElementsAre(third));
}

TEST_F(Uploads, ThePanelAndAnAddressWithNothingWaitingAreNeverRefusedForAnothersUploads) {
    const std::string filler = Claim("10.0.0.9");
    Store(filler, 500);
    // Braced initialisers are evaluated from left to right, so holders[2] is the newest of the
    // three.
    const std::string holders[] = {Claim("10.0.0.1"), Claim("10.0.0.2"), Claim("10.0.0.3")};
    // It has had its turn.
    EXPECT_EQ(Claim("10.0.0.9"), "Another backup is being uploaded: try again when it is done");
    EXPECT_THAT(Waiting(), ElementsAre(filler));

    // Needs both kinds of room. 500 + 20 MiB is over 512, so the filler's archive goes, and with
    // three uploads in flight the newest of them is ended.
    const std::string technician = Claim("192.168.1.20", 20);
    EXPECT_TRUE(Ended(holders[2]));
    EXPECT_FALSE(Ended(holders[0]) || Ended(holders[1]));
    EXPECT_THAT(Waiting(), IsEmpty());
    EXPECT_FALSE(utils::Exists(transfers.UploadPath(filler)));

    // Of those that have had as many, the newest goes for the panel.
    const std::string again = Claim("10.0.0.1");
    EXPECT_TRUE(Ended(holders[0]));
    const std::string panel = Claim("panel");
    EXPECT_TRUE(Ended(again));
    Store(panel, 500);
    // What the panel has is no other address's to take.
    EXPECT_EQ(Claim("10.0.0.4", 20),
              "No room for this upload: earlier uploads of 500 MiB wait to be restored (at most 512 MiB)");
    EXPECT_FALSE(Ended(technician) || Ended(holders[1]));
    EXPECT_THAT(Waiting(), ElementsAre(panel));
}

TEST_F(Uploads, AnUploadThatIsBeingServedIsNotCutForNeighboursThatKeepComing) {
    // Each neighbour sends one that lasts that long, give or take a second, and the next as soon as that has gone one
    // way or the other. One that was cut off for the technician comes again at once.
    for (const auto& [neighbours, lasting] : {std::pair{3, 1}, {5, 1}, {10, 1}, {3, 200}}) {
        SCOPED_TRACE(fmt::format("{} neighbours, each upload lasting {} s", neighbours, lasting));
        std::vector<std::string> flying(neighbours);
        std::vector<int> seconds(neighbours);
        // Plays one second for the neighbours in turn and then lets that second pass. An upload
        // that was ended or stored is followed by a new claim within the same round.
        const auto aSecond = [&] {
            for (int n = 0; n < neighbours; ++n) {
                std::string& upload = flying[n];
                if (!upload.empty() && Ended(upload)) {
                    transfers.AbandonUpload(upload);
                    upload.clear();
                } else if (!upload.empty() && ++seconds[n] == lasting + n % 2) {
                    Store(upload);
                    upload.clear();
                }
                if (upload.empty()) {
                    // The address includes both figures of the case, so that no case inherits the
                    // turns its predecessor's neighbours have had.
                    upload = Claim(fmt::format("10.{}.{}.{}", neighbours, lasting, n));
                    seconds[n] = 0;
                    // A refused neighbour keeps an empty slot and claims again in the next round.
                    if (!upload.starts_with("upload-")) upload.clear();
                }
            }
            Lockstep::Run(1s);
        };
        // By the time the technician comes, the neighbours have been at it for a minute and a
        // half.
        for (int second = 0; second < 90; ++second) aSecond();

        // 2 MiB at 64 KiB/s.
        const std::string technician = Claim(fmt::format("192.168.{}.{}", neighbours, lasting), 2);
        ASSERT_TRUE(technician.starts_with("upload-")) << technician;
        // 2 MiB are 2048 KiB, and 2048 / 64 = 32 seconds in which the upload must not be ended.
        for (int second = 0; second < 32; ++second) {
            aSecond();
            ASSERT_FALSE(Ended(technician)) << "after " << second << " s";
        }
        Store(technician, 2);
        EXPECT_THAT(Waiting(), Contains(technician));

        // Gives up what is still in flight, so that the next case starts with free places.
        for (const std::string& upload : flying) {
            if (!upload.empty()) transfers.AbandonUpload(upload);
        }
    }
    // The neighbours that cut each other off are told of a few times a minute.
    EXPECT_LE(log.Count("[backup] Ended the upload"), 6);
}

TEST_F(Transfers, AJobRunsFromItsCreationEvenWhileAnotherHoldsTheWorker) {
    std::promise<void> release;
    ASSERT_OK(worker.Post([waiting = release.get_future().share()](const std::stop_token&) { waiting.wait(); }));
    const hmi::BackupJob created = utils::Must(transfers.CreateRemoteBackup({.From = "192.168.1.20"}));
    const std::string& id = created.ID;
    // The returned job is a copy from the moment of creation and stays Pending; a fresh query
    // already tells Running, although the worker is held.
    EXPECT_EQ(created.Status, hmi::JobStatus::Pending);
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(id)).Status, hmi::JobStatus::Running);
    EXPECT_TRUE(log.Has("Starting backup job " + id));
    EXPECT_FALSE(log.Has("Backup job " + id + " completed"));

    release.set_value();
    worker.Drain();
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(id)).Status, hmi::JobStatus::Completed);
}

TEST_F(Transfers, AFailedJobSaysWhy) {
    // The link's target need not exist: being a link is enough for the archiver to refuse it.
    std::filesystem::create_symlink("elsewhere", Dir / "data/link");
    const hmi::BackupJob job = FinishedJob();
    EXPECT_EQ(job.Status, hmi::JobStatus::Failed);
    EXPECT_EQ(job.Error, "zip: cannot add non-regular file");
    // A failed job gets a completion time as well.
    EXPECT_EQ(job.CompletedAt, "2026-01-05T12:00:00+00:00");
}

}  // namespace
}  // namespace morva::testing
