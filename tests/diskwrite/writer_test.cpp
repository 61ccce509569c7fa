#include "diskwrite/writer.h"

#include <latch>

#include "support/testing.h"

namespace morva::testing {
namespace {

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

TEST(Writer, SavesIntoASuspendedDirectoryWaitForResume) {
    const TempDir dir;
    dir.Write("data/a.toml", "");
    diskwrite::Writer writer;
    writer.Save(dir / "data/a.toml", "before");
    writer.Suspend(dir / "data");
    EXPECT_EQ(dir.Read("data/a.toml"), "before");

    writer.Save(dir / "data/a.toml", "during");
    writer.Save(dir / "beside.toml", "during");
    const auto change = [] { return Result<>(); };
    EXPECT_THAT(Verdict(writer.ChangeNow(dir / "data/folder/b.toml", change)),
                StartsWith("a backup is being restored"));
    EXPECT_OK(writer.ChangeNow(dir / "beside.toml", change));
    writer.Flush();
    EXPECT_EQ(dir.Read("data/a.toml"), "before");
    EXPECT_EQ(dir.Read("beside.toml"), "during");

    writer.Resume();
    writer.Flush();
    EXPECT_EQ(dir.Read("data/a.toml"), "during");
}

}  // namespace
}  // namespace morva::testing
