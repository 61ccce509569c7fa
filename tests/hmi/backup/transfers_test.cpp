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
