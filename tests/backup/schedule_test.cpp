/*
 * Drives the backup worker, the daily backups and the RAM disk's database copies through simulated
 * time. Scheduled work starts on the dispatcher, runs on the worker's thread and may report back,
 * so the fixture's step function moves the clock, waits for the worker and then lets the
 * dispatcher run once more. Results are read from directory listings, file contents and log lines.
 * File ages are set by hand against the simulated clock, and the choice of the newest copy and the
 * removal of old backups both go by them.
 */
#include <latch>

#include <utime.h>

#include "backup/daily.h"
#include "backup/ram_disk.h"
#include "db/file.h"
#include "db/flushed.h"
#include "support/state/state_rig.h"
#include "support/testing.h"
#include "utils/directory.h"

namespace morva::testing {
namespace {

using utils::Must;

// Both times are set, to whole seconds. The assertion leaves just this helper, so a failure is
// recorded but the calling test runs on.
void setModified(const Path& path, platform::Timestamp at) {
    const utimbuf times{platform::ToUnix(at), platform::ToUnix(at)};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

struct WithWorker : Test, StateRig {
    LogCapture log;
    backup::Worker worker;

    void Pass(platform::Duration duration) {
        // The order matters: the first Run fires the timers that post jobs, Drain waits until the
        // worker has finished them, and the second Run gives the dispatcher a turn without moving
        // the clock. Without Drain a test could look at the files before the worker has written
        // them.
        Lockstep::Run(duration);
        worker.Drain();
        Lockstep::Run();
    }
};

TEST_F(WithWorker, AFullQueueRefusesInsteadOfWaiting) {
    std::latch running(1);
    std::latch release(1);
    ASSERT_OK(worker.Post([&](auto) {
        running.count_down();
        release.wait();
    }));
    // Waiting here makes sure the blocking job has left the queue. Were it still queued, it would
    // take one of the 100 places and the last accepted post would fail.
    running.wait();
    for (int i = 0; i < 100; ++i) EXPECT_OK(worker.Post([](auto) {}));
    EXPECT_FALSE(worker.Post([](auto) {}));
    // The blocked job has to be let go before Drain, which would otherwise wait for it for good.
    release.count_down();
    worker.Drain();
    EXPECT_OK(worker.Post([](auto) {}));
}

struct Daily : WithWorker {
    backup::Archiver archiver{State, Clock, {"1.0.0", "F34C"}};
    backup::DailyBackups daily{State.DataDir, archiver, worker, Dispatcher};

    void StartAt(const platform::Civil& reading) {
        // The zone comes first, because the reading is turned into a moment by it. Clock and
        // database are both in place before the backups start, as the first due time is worked out
        // from the clock.
        Clock.SetZone(Must(platform::Zone::Load("Europe/Copenhagen")));
        Clock.SetWall(Clock.LocalZone().FromCivil(reading));
        State.OpenDatabase(State.DataDir / db::FileName);
        daily.StartRunningBackups();
    }
};

TEST_F(Daily, TheShortDayOfTheSpringClockChangeGetsItsBackup) {
    StartAt({2026, 3, 28, 23, 56});
    // From 23:56 to 23:55 on the next day is 23 h 59 min by the clock face but 22 h 59 min in
    // fact, as an hour is skipped that night. After 22 h 58 min it is 23:54 and nothing may exist;
    // two minutes later the archive must be there.
    Pass(22h + 58min);
    EXPECT_THAT(Must(utils::ListDirectory(daily.DailyDir)), IsEmpty());
    Pass(2min);
    EXPECT_THAT(Must(utils::ListDirectory(daily.DailyDir)), ElementsAre("morva-2026-03-29.zip"));
    EXPECT_TRUE(log.Has("Next backup at 2026-03-30 23:55:00"));
}

TEST_F(Daily, NoArchiveIsMadeWhileARestoreHasTheDatabaseClosed) {
    StartAt({2026, 3, 2, 23, 50});
    State.Database.Close();
    Pass(10min);
    EXPECT_THAT(Must(utils::ListDirectory(daily.DailyDir)), IsEmpty());
    EXPECT_TRUE(log.Has("[db] Backup failed: database closed"));
}

TEST_F(Daily, NoneIsMadeAndNoneRemovedWhileTheRecordsAreInMemory) {
    // A folder with contents in the place of the database file cannot be opened as one, which
    // makes the state fall back to a database in memory. The archive below is old enough to be
    // removed on an ordinary evening, so its survival shows that the clean-up is skipped along
    // with the backup.
    std::filesystem::create_directories(Dir / "data/morva.db/not a database");
    Dir.Write("data/backup/daily/morva-2026-01-20.zip", "");
    setModified(Dir / "data/backup/daily/morva-2026-01-20.zip", Clock.Wall() - 40 * 24h);
    StartAt({2026, 3, 1, 23, 54});
    ASSERT_TRUE(State.Database.InMemory());
    Pass(2min);
    EXPECT_THAT(Must(utils::ListDirectory(daily.DailyDir)), ElementsAre("morva-2026-01-20.zip"));
    EXPECT_THAT(Must(utils::ListDirectory(daily.MonthlyDir)), IsEmpty());
    EXPECT_TRUE(log.Has("[db] Backup skipped: the records are in memory only, so it would hold no history"));
}

TEST_F(Daily, TheMonthsLastIsKeptAndOldOnesGo) {
    StartAt({2026, 3, 1, 23, 54});
    // The ages lie on both sides of the limits: 30 days stays and 32 goes among the daily ones,
    // 364 stays and 366 goes among the monthly ones. The unfinished .tmp goes whatever its age,
    // and other.zip stays at 400 days because its name is not that of a backup. The one of 28
    // February is the last of its month, so it also appears under monthly.
    const std::pair<std::string, int> daysOld[]{
        {"daily/morva-2026-02-28.zip", 1}, {"daily/morva-kept.zip", 30}, {"daily/morva-old.zip", 32},
        {"daily/morva-cut.zip.tmp", 0},    {"daily/other.zip", 400},     {"monthly/morva-kept.zip", 364},
        {"monthly/morva-old.zip", 366},
    };
    // The ages are counted from the clock as StartAt has left it; dated before that call, the
    // files would turn out older than the table says.
    for (const auto& [name, days] : daysOld) {
        Dir.Write("data/backup/" + name, "");
        setModified(Dir / "data/backup" / name, Clock.Wall() - days * 24h);
    }
    Pass(2min);
    EXPECT_THAT(Must(utils::ListDirectory(daily.DailyDir)),
                ElementsAre("morva-2026-02-28.zip", "morva-2026-03-01.zip", "morva-kept.zip", "other.zip"));
    EXPECT_THAT(Must(utils::ListDirectory(daily.MonthlyDir)), ElementsAre("morva-2026-02-28.zip", "morva-kept.zip"));
}

struct OnRamDisk : WithWorker {
    TempDir memory;
    backup::RamDisk ramDisk{memory.Root(), State, worker, Dispatcher};
    const Path working = memory / "morva.db";
    const Path plain = Dir / "data/morva.db";
    const Path compressed = Dir / "data/morva.db.gz";

    /// A database that says where it was made, as of that many hours ago.
    void Make(const Path& path, platform::Duration age) {
        const TempDir elsewhere;
        db::DB database(Clock);
        Must(database.Open(elsewhere / "morva.db"));
        Must(database.PersistValues.Set("origin", path.native()));
        Must(db::FlushCompressed(database, elsewhere.Root()));
        // The gz copy and the plain one come from the same database, so they differ in form and
        // not in contents. The date is set last, as writing the file would reset it.
        Must(utils::WriteViaTemp(path, 0644, [&](utils::File& file) {
            if (path == compressed) return file.Write(elsewhere.Read("morva.db.gz"));
            return database.WriteSnapshot([&](std::string_view piece) { return file.Write(piece); });
        }));
        setModified(path, platform::Add(Clock.Wall(), -age));
    }

    /// Where the database was made that a start finds now.
    Path Origin(backup::RamDisk& starting) {
        db::DB database(Clock);
        Must(database.Open(starting.PrepareDatabaseFile()));
        return Must(database.PersistValues.GetTyped<std::string>("origin")).value_or("new");
    }
};

TEST_F(OnRamDisk, TheNewestSoundCopyIsUsed) {
    EXPECT_EQ(Origin(ramDisk), "new");

    const std::tuple<int, int, int, Path> hoursOld[]{{3, 2, 1, compressed}, {3, 1, 2, plain}, {1, 2, 3, working}};
    // The three rounds give each place the newest copy once, so no place wins by a fixed
    // preference. The origin stored inside the database tells which file was taken, even after it
    // has been copied elsewhere.
    for (const auto& [ofWorking, ofPlain, ofCompressed, expected] : hoursOld) {
        Make(working, ofWorking * 1h);
        Make(plain, ofPlain * 1h);
        Make(compressed, ofCompressed * 1h);
        EXPECT_EQ(Origin(ramDisk), expected);
    }

    // The working copy is the newest after the last round, at one hour. Cut to 5000 bytes it is no
    // longer sound, and the next by age is the plain one at two hours.
    std::filesystem::resize_file(working, 5000);
    EXPECT_EQ(Origin(ramDisk), plain);
}

TEST_F(OnRamDisk, ADamagedCompressedCopyIsKeptAsideForThePlainOne) {
    Make(plain, 2h);
    Make(compressed, 1h);
    std::filesystem::resize_file(compressed, 200);
    EXPECT_EQ(Origin(ramDisk), plain);
    EXPECT_TRUE(utils::Exists(Dir / "data/morva.db.gz.corrupt-20260105-120000"));
}

TEST_F(OnRamDisk, WithoutOneACompressedCopyIsTakenOverOnce) {
    Make(compressed, 1h);
    // With no RAM disk at that path the database has to live in the data directory. The compressed
    // copy is unpacked there and then gone, since left behind it could compete with the live file
    // at a later start.
    backup::RamDisk absent(memory / "absent", State, worker, Dispatcher);
    EXPECT_EQ(Origin(absent), compressed);
    EXPECT_THAT(Must(utils::ListDirectory(State.DataDir)), ElementsAre("morva.db"));
}

TEST_F(OnRamDisk, OnlyChangesAreFlushedAndATriggerStartsTheIntervalAnew) {
    Make(plain, 1h);
    State.OpenDatabase(ramDisk.PrepareDatabaseFile());
    ASSERT_FALSE(State.Database.InMemory());
    ramDisk.PersistDatabasePeriodically();
    const auto flushes = [&] { return log.Count("Database flushed"); };

    Pass(70min);
    EXPECT_EQ(flushes(), 1);
    EXPECT_FALSE(utils::Exists(plain));

    ASSERT_OK(State.Persist.Set("a", 1));
    State.Database.TriggerDatabasePersist();
    Pass(0s);
    EXPECT_EQ(flushes(), 2);

    // The trigger came 70 minutes after the start. Had the 15-minute interval kept its old beat,
    // it would have been due at 75 minutes, within the 14 waited here. The flush at exactly 15
    // minutes shows that the trigger restarted it.
    ASSERT_OK(State.Persist.Set("a", 2));
    Pass(14min);
    EXPECT_EQ(flushes(), 2);
    Pass(1min);
    EXPECT_EQ(flushes(), 3);
}

TEST_F(OnRamDisk, ADatabaseThatCannotBeOpenedIsKeptInMemoryAndNeverCopiedToFlash) {
    std::filesystem::create_directories(working / "not a database");
    State.OpenDatabase(ramDisk.PrepareDatabaseFile());
    ASSERT_TRUE(State.Database.InMemory());
    EXPECT_TRUE(State.Alarms.Has(sm::alarm::Code::DatabaseCorruptAlarm));
    EXPECT_TRUE(log.Has("what is recorded until the next start is lost then"));

    ASSERT_OK(State.Persist.Set("a", 1));
    EXPECT_EQ(Must(State.Persist.DB().PersistValues.GetTyped<int>("a")), 1);
    // Every way to a flush is tried in turn: the interval, the trigger and the shutdown. Each has
    // something changed to write, yet none may put a database in memory over what is on flash.
    ramDisk.PersistDatabasePeriodically();
    State.Database.TriggerDatabasePersist();
    Pass(70min);
    ramDisk.PersistDatabaseOnShutdown();
    EXPECT_FALSE(utils::Exists(compressed));
    EXPECT_FALSE(utils::Exists(plain));
    EXPECT_TRUE(utils::Exists(working / "not a database"));
    EXPECT_EQ(log.Count("Database flushed"), 0);
}

}  // namespace
}  // namespace morva::testing
