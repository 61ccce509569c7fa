#include "hmi/backup/transfers.h"

#include <future>

#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

struct Transfers : Test, StateRig {
    LogCapture log;
    TempDir temp;
    backup::Worker worker;
    backup::Archiver archiver{State, Clock, {"1.0.0", "F34C"}};
    hmi::BackupTransfers transfers{temp.Root(), archiver, worker, Dispatcher};

    hmi::BackupJob FinishedJob() {
        const std::string id = utils::Must(transfers.CreateRemoteBackup()).ID;
        worker.Drain();
        return utils::Must(transfers.GetBackupJobStatus(id));
    }
};

TEST_F(Transfers, ArchivesGoAtTheFirstSweepAfterTheirHour) {
    Lockstep::Run(29min);
    const hmi::BackupJob early = FinishedJob();
    Lockstep::Run(2min);
    const hmi::BackupJob late = FinishedJob();
    temp.Write("morva-uploads/upload-1.zip", "");
    transfers.StoreUploadedBackup("upload-1", "a:b.zip");

    Lockstep::Run(59min);
    EXPECT_EQ(Verdict(transfers.GetBackupJobStatus(early.ID)), "backup job not found");
    EXPECT_FALSE(utils::Exists(early.FilePath));
    EXPECT_TRUE(utils::Exists(late.FilePath));
    EXPECT_THAT(transfers.ListUploadedBackups(), ElementsAre("upload-1:a:b.zip"));

    Lockstep::Run(30min);
    EXPECT_FALSE(utils::Exists(late.FilePath));
    EXPECT_FALSE(utils::Exists(temp / "morva-uploads/upload-1.zip"));
    EXPECT_EQ(Verdict(transfers.GetUploadedBackup("upload-1")), "uploaded backup not found");
}

struct Uploads : Transfers {
    std::map<std::string, int> stopped;
    int next = 0;

    Uploads() { std::filesystem::create_directories(temp / "morva-uploads"); }

    /// Admits an upload from that address, the panel's as "panel", and returns its id or the refusal.
    std::string Claim(const std::string& from, std::uint64_t mebibytes = 1) {
        const std::string id = fmt::format("upload-{}", ++next);
        const Result<> admitted = transfers.AdmitUpload(
            {.Id = id, .From = from, .FromPanel = from == "panel", .Bytes = mebibytes << 20, .Stop = [this, id] {
                 ++stopped[id];
             }});
        return admitted ? id : admitted.error().Text;
    }

    /// Stores it as an archive of that size, which takes no room on the test's disk.
    void Store(const std::string& id, std::uint64_t mebibytes = 1) {
        temp.Write("morva-uploads/" + id + ".zip", "");
        std::filesystem::resize_file(transfers.UploadPath(id), mebibytes << 20);
        transfers.StoreUploadedBackup(id, id + ".zip");
    }

    bool Ended(const std::string& id) {
        const Result<> received = transfers.UploadReceived(id, 0);
        EXPECT_EQ(!received, stopped[id] == 1) << id;
        return !received && received.error().Is(std::errc::operation_canceled);
    }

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
    transfers.AbandonUpload(first);
    Store(second);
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
    const std::string holders[] = {Claim("10.0.0.1"), Claim("10.0.0.2"), Claim("10.0.0.3")};
    EXPECT_EQ(Claim("10.0.0.9"), "Another backup is being uploaded: try again when it is done");
    EXPECT_THAT(Waiting(), ElementsAre(filler));

    const std::string technician = Claim("192.168.1.20", 20);
    EXPECT_TRUE(Ended(holders[0]));
    EXPECT_FALSE(Ended(holders[1]) || Ended(holders[2]));
    EXPECT_THAT(Waiting(), IsEmpty());
    EXPECT_FALSE(utils::Exists(transfers.UploadPath(filler)));

    const std::string panel = Claim("panel");
    EXPECT_TRUE(Ended(holders[1]));
    Store(panel, 500);
    // What the panel has is no other address's to take.
    EXPECT_EQ(Claim("10.0.0.4", 20),
              "No room for this upload: earlier uploads of 500 MiB wait to be restored (at most 512 MiB)");
    const std::string late = Claim("10.0.0.5");
    std::ignore = Claim("10.0.0.6");
    EXPECT_TRUE(Ended(holders[2]));
    EXPECT_FALSE(Ended(technician) || Ended(late));
    EXPECT_THAT(Waiting(), ElementsAre(panel));
}

TEST_F(Transfers, AJobRunsFromItsCreationEvenWhileAnotherHoldsTheWorker) {
    std::promise<void> release;
    ASSERT_OK(worker.Post([waiting = release.get_future().share()](const std::stop_token&) { waiting.wait(); }));
    const hmi::BackupJob created = utils::Must(transfers.CreateRemoteBackup());
    const std::string& id = created.ID;
    EXPECT_EQ(created.Status, hmi::JobStatus::Pending);
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(id)).Status, hmi::JobStatus::Running);
    EXPECT_TRUE(log.Has("Starting backup job " + id));
    EXPECT_FALSE(log.Has("Backup job " + id + " completed"));

    release.set_value();
    worker.Drain();
    EXPECT_EQ(utils::Must(transfers.GetBackupJobStatus(id)).Status, hmi::JobStatus::Completed);
}

TEST_F(Transfers, AFailedJobSaysWhy) {
    std::filesystem::create_symlink("elsewhere", Dir / "data/link");
    const hmi::BackupJob job = FinishedJob();
    EXPECT_EQ(job.Status, hmi::JobStatus::Failed);
    EXPECT_EQ(job.Error, "zip: cannot add non-regular file");
    EXPECT_EQ(job.CompletedAt, "2026-01-05T12:00:00+00:00");
}

}  // namespace
}  // namespace morva::testing
