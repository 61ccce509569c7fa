#include "db/file.h"

#include <random>

#include "db/connection.h"
#include "db/db.h"
#include "db/errors.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using utils::Must;

struct DatabaseFile : Test {
    LogCapture log;
    TempDir dir;
    ManualClock clock;
    const Path path = dir / "morva.db";
    db::DB database{clock};

    /// Enough of them fill pages, and make checkpoints.
    void AddEvents(int count) {
        for (int i = 0; i < count; ++i) {
            clock.Advance(1s);
            Must(database.Events.Add("test", std::string(500, 'x')));
        }
    }

    /// The content of a closed file that has records and free pages.
    std::string UsedFile() {
        Must(database.Open(path));
        AddEvents(200);
        Must(database.Events.Expire(100s));
        database.Close();
        return dir.Read("morva.db");
    }

    std::size_t EventsIn(const std::string& content) {
        const TempDir other;
        other.Write("copy.db", content);
        Must(db::VerifyFile(other / "copy.db"));
        db::DB copy(clock);
        Must(copy.Open(other / "copy.db"));
        return Must(copy.Events.Read(0, 100'000)).size();
    }
};

std::string patched(std::string content, std::size_t offset, std::string_view bytes) {
    return content.replace(offset, bytes.size(), bytes);
}

TEST_F(DatabaseFile, ADamagedOneIsKeptAsideAndReplacedByAnEmptyOne) {
    using namespace std::string_view_literals;
    const std::string good = UsedFile();
    Must(Must(db::Connection::Open(dir / "foreign.db"))->Run("CREATE TABLE events (what, ever)"));
    const std::pair<std::string, std::string> cases[]{
        {good.substr(0, 50), "cannot read meta pages"},
        {std::string(100, 'x'), "no valid meta page"},
        {patched(good, 16, "\x10\x01"), "no valid meta page"},
        {good.substr(0, 8192), "file is 8192 bytes but its"},
        {patched(good, 32, "\0\1\0\0"sv), "freelist page 65536 is beyond the last page"},
        {patched(good, 32, "\0\0\0\2"sv), "page 2 is not a freelist page (flags 0x0a)"},
        {patched(good, 100, std::string(3000, 'x')), "database disk image is malformed"},
        {dir.Read("foreign.db"), "table events has no column named series"},
    };
    for (const auto& [content, cause] : cases) {
        const LogCapture lines;
        const TempDir data;
        data.Write("morva.db", content);
        clock.SetWall(platform::FromUnix(1767614400));
        db::DB opened(clock);
        ASSERT_OK(opened.Open(data / "morva.db"));
        EXPECT_TRUE(lines.Has("is unusable (database file is corrupt: " + cause)) << cause;
        EXPECT_EQ(data.Read("morva.db.corrupt-20260105-120000").size(), content.size());
        EXPECT_OK(opened.Events.Add("test", ""));
        EXPECT_THAT(Must(opened.Events.Read(0, 10)), SizeIs(1));
    }
}

TEST_F(DatabaseFile, AFailureThatIsNotItsContentMovesNothing) {
    std::filesystem::create_directory(path);
    const Result<> opened = database.Open(path);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(db::IsCorrupt(opened.error()));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(Verdict(database.Events.Read(0, 1)), "database closed");
}

TEST_F(DatabaseFile, DamageAnywhereGivesErrorsAtWorst) {
    const std::string good = UsedFile();
    std::mt19937 random(1);
    int refused = 0;
    for (int round = 0; round < 60; ++round) {
        std::string content = good;
        for (int i = 0; i < 20; ++i)
            content[random() % (content.size() / 4096) * 4096 + random() % 40] = static_cast<char>(random());
        const TempDir data;
        data.Write("morva.db", content);
        data.Write("verified.db", content);
        refused += !db::VerifyFile(data / "verified.db");

        db::DB opened(clock);
        ASSERT_OK(opened.Open(data / "morva.db"));
        std::ignore = opened.Events.ReadRange({}, clock.Wall());
        std::ignore = opened.Events.Add("test", "");
        std::ignore = opened.Timings.ExpireAll(1s);
        std::ignore = opened.Events.Expire(1s);
    }
    EXPECT_GT(refused, 50);
}

TEST_F(DatabaseFile, APowerCutInACheckpointLosesNothing) {
    ASSERT_OK(database.Open(path));
    AddEvents(30);
    const TempDir afterCut;
    afterCut.Write("morva.db-wal", dir.Read("morva.db-wal"));
    database.Close();
    // The new first page has reached the disk, the pages that it counts have not.
    afterCut.Write("morva.db", dir.Read("morva.db").substr(0, 4096));

    db::DB opened(clock);
    ASSERT_OK(opened.Open(afterCut / "morva.db"));
    EXPECT_THAT(Must(opened.Events.Read(0, 100)), SizeIs(30));
}

TEST_F(DatabaseFile, ASnapshotIsOfOneMomentWhileWritingGoesOn) {
    ASSERT_OK(database.Open(path));
    AddEvents(300);
    std::string snapshot;
    int pieces = 0;
    ASSERT_OK(database.WriteSnapshot([&](std::string_view piece) {
        snapshot += piece;
        if (++pieces == 1) {
            AddEvents(400);
            Must(database.Events.Expire(10s));
        }
        return Result<>();
    }));
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(EventsIn(snapshot), 300);
}

TEST_F(DatabaseFile, AReadThatLingersHoldsUpNeitherWritesNorSnapshotsNorClosing) {
    ASSERT_OK(database.Open(path));
    ASSERT_OK(database.PointLog.StoreMulti("multilog", clock.Wall(), std::vector{1.0}));
    std::string snapshot;
    ASSERT_OK(database.PointLog.ReadMultiRange("multilog", {}, std::nullopt, false, [&](auto, auto) {
        AddEvents(5);
        Result<> taken = database.WriteSnapshot(utils::AppendTo(snapshot));
        database.Close();
        return taken;
    }));
    EXPECT_EQ(EventsIn(snapshot), 5);
    EXPECT_EQ(EventsIn(dir.Read("morva.db")), 5);

    database.Close();
    EXPECT_EQ(Verdict(database.WriteSnapshot(utils::AppendTo(snapshot))), "database closed");
    EXPECT_EQ(Verdict(database.Events.Add("late", "")), "database closed");
}

}  // namespace
}  // namespace morva::testing
