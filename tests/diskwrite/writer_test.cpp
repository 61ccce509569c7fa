#include "diskwrite/writer.h"

#include <future>
#include <latch>

#include "support/testing.h"

namespace morva::testing {
namespace {

using namespace std::chrono_literals;

TEST(Writer, ABurstOfSavesBehindASlowWriteCostsOneMore) {
    std::latch writing(1);
    std::latch release(1);
    std::vector<std::string> written;
    diskwrite::Writer writer([&](const Path&, std::string_view content) {
        written.emplace_back(content);
        if (written.size() == 1) writing.count_down();
        release.wait();
        return Result<>();
    });
    writer.Save("state.toml", "0");
    writing.wait();
    for (int i = 1; i <= 9; ++i) writer.Save("state.toml", std::to_string(i));
    release.count_down();
    writer.Flush();
    EXPECT_THAT(written, ElementsAre("0", "9"));
}

TEST(Writer, AFailedWriteIsLoggedAndHoldsUpNeitherFlushNorOtherFiles) {
    const LogCapture log;
    const TempDir dir;
    diskwrite::Writer writer;
    writer.Save(dir / "absent/a.toml", "a");
    writer.Save(dir / "b.toml", "b");
    writer.Flush();
    EXPECT_TRUE(log.Has(fmt::format("[diskwrite] Failed to write {}", dir / "absent/a.toml")));
    EXPECT_EQ(dir.Read("b.toml"), "b");
}

TEST(Writer, ARemovalTakesItsTurnAmongTheSavesOfItsFile) {
    const LogCapture log;
    const TempDir dir;
    dir.Write("gone.toml", "old");
    dir.Write("back.toml", "old");
    diskwrite::Writer writer;
    writer.Save(dir / "gone.toml", "new");
    writer.Remove(dir / "gone.toml");
    writer.Remove(dir / "back.toml");
    writer.Save(dir / "back.toml", "new");
    writer.Remove(dir / "never-there.toml");
    writer.Flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.toml"));
    EXPECT_EQ(dir.Read("back.toml"), "new");
    EXPECT_FALSE(log.Has("[diskwrite] Failed"));
}

TEST(Writer, SavesIntoASuspendedDirectoryWaitForResume) {
    const TempDir dir;
    dir.Write("data/a.toml", "");
    diskwrite::Writer writer;
    writer.Save(dir / "data/a.toml", "before");
    writer.Suspend(dir / "data");
    EXPECT_EQ(dir.Read("data/a.toml"), "before");

    writer.Save(dir / "data/a.toml", "during");
    std::promise<void> tried;
    writer.WhenTried([&] { tried.set_value(); });
    writer.Save(dir / "beside.toml", "during");
    const auto change = [] { return Result<>(); };
    EXPECT_THAT(Verdict(writer.ChangeNow(dir / "data/folder/b.toml", change)),
                StartsWith("a backup is being restored"));
    EXPECT_OK(writer.ChangeNow(dir / "beside.toml", change));
    writer.Flush();
    EXPECT_EQ(dir.Read("data/a.toml"), "before");
    EXPECT_EQ(dir.Read("beside.toml"), "during");
    auto heard = tried.get_future();
    EXPECT_EQ(heard.wait_for(0s), std::future_status::timeout);

    writer.Resume();
    writer.Flush();
    EXPECT_EQ(dir.Read("data/a.toml"), "during");
    // The answer is given on the writer's thread after the batch counts as tried, so Flush may return before it.
    EXPECT_EQ(heard.wait_for(10s), std::future_status::ready);
}

TEST(Writer, AWriteThatFailsIsTriedAgainUntilTheCardHasRoomAndTheTroubleIsToldMeanwhile) {
    const LogCapture log;
    std::mutex mutex;
    std::condition_variable told;
    bool full = true;
    std::map<Path, std::string> card;
    std::vector<std::vector<diskwrite::Writer::Failure>> reports;
    diskwrite::Writer writer(
        [&](const Path& path, std::string_view content) -> Result<> {
            const std::scoped_lock lock(mutex);
            if (full) return Fail("write {}: no space left on device", path);
            card[path] = content;
            return {};
        },
        1ms);
    writer.Watch([&](const std::vector<diskwrite::Writer::Failure>& failing) {
        const std::scoped_lock lock(mutex);
        reports.push_back(failing);
        told.notify_all();
    });
    const auto waitForReports = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return reports.size() >= count; });
    };

    writer.Save("config.toml", "general");
    writer.Save("_run-state.toml", "old");
    writer.Flush();  // does not wait for the card
    writer.Save("_run-state.toml", "new");
    waitForReports(1);
    {
        const std::scoped_lock lock(mutex);
        EXPECT_THAT(reports[0], ElementsAre(testing::Field(&diskwrite::Writer::Failure::File, Path("_run-state.toml")),
                                            testing::Field(&diskwrite::Writer::Failure::File, Path("config.toml"))));
        EXPECT_THAT(reports[0][1].Reason, HasSubstr("no space left on device"));
        full = false;
    }
    waitForReports(2);
    writer.Flush();
    const std::scoped_lock lock(mutex);
    EXPECT_THAT(reports.back(), IsEmpty());
    EXPECT_THAT(card, ElementsAre(Pair(Path("_run-state.toml"), "new"), Pair(Path("config.toml"), "general")));
    EXPECT_EQ(log.Count("[diskwrite] Failed to write config.toml"), 1);
    EXPECT_TRUE(log.Has("[diskwrite] Wrote config.toml after all"));
}

TEST(Writer, WhoWaitsForASaveToBeTriedHearsOfItsFailureFirstAndWhyWithoutWaiting) {
    std::mutex mutex;
    std::condition_variable heard;
    std::vector<std::string> events;
    std::latch release(1);
    diskwrite::Writer writer([&](const Path& path, std::string_view) -> Result<> {
        release.wait();
        return FailSystem(std::make_error_code(std::errc::no_space_on_device), "write", path.native());
    });
    const auto note = [&](std::string event) {
        const std::scoped_lock lock(mutex);
        events.push_back(std::move(event));
        heard.notify_all();
    };
    writer.Watch([&](const std::vector<diskwrite::Writer::Failure>& failing) {
        for (const auto& failure : failing) {
            note(fmt::format("{} {}", failure.File, failure.Cause == std::errc::no_space_on_device ? "full" : "?"));
        }
    });

    writer.WhenTried([&] { note("nothing to wait for"); });
    writer.Save("config.toml", "general");
    // Returns while the write is held up.
    writer.WhenTried([&] { note("tried"); });
    release.count_down();
    std::unique_lock lock(mutex);
    heard.wait(lock, [&] { return events.size() >= 3; });
    EXPECT_THAT(events, ElementsAre("nothing to wait for", "config.toml full", "tried"));
}

TEST(Writer, AFailedWriteIntoASuspendedDirectoryWaitsForResume) {
    const TempDir dir;
    ASSERT_OK(utils::MakeDirectories(dir / "data"));
    std::atomic<bool> full = true;
    std::atomic<int> attempts = 0;
    diskwrite::Writer writer(
        [&](const Path& path, std::string_view content) -> Result<> {
            ++attempts;
            if (full) return Fail("no space left on device");
            return utils::WriteViaTemp(path, 0644, content);
        },
        1ms);
    writer.Save(dir / "data/a.toml", "before");
    writer.Flush();
    writer.Suspend(dir / "data");
    full = false;
    const int suspendedAt = attempts;
    writer.Save(dir / "beside.toml", "x");
    writer.Flush();
    EXPECT_FALSE(utils::Exists(dir / "data/a.toml"));
    EXPECT_EQ(attempts, suspendedAt + 1);

    writer.Resume();
    writer.Flush();
    EXPECT_EQ(dir.Read("data/a.toml"), "before");
}

}  // namespace
}  // namespace morva::testing
