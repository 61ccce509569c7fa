#include "platform/commands.h"

#include "platform/zip_writer.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

struct HostCommands : Test {
    platform::SystemClock clock;
    platform::SystemCommands commands{clock};
};

TEST_F(HostCommands, ArgumentsInputAndEnvironmentArriveAsTheyAre) {
    const std::string input(300000, 'x');
    const auto result = commands.Run({.Args = {"sh", "-c", R"(cat; echo "$1 $HOME" >&2; exit 3)", "sh", "$(a); b"},
                                      .Input = input,
                                      .Env = {"HOME=/bakery"}},
                                     {});
    EXPECT_EQ(Verdict(result.Status), "exit status 3");
    EXPECT_TRUE(result.Out == input);
    EXPECT_EQ(result.Err, "$(a); b /bakery\n");
    EXPECT_TRUE(commands.Output({"no-such-program"}).error().IsNotFound());
}

TEST_F(HostCommands, ATimeLimitOrAStopRequestKillsTheProgram) {
    const auto limited = commands.Run({.Args = {"sleep", "1000"}, .Timeout = 30ms}, {});
    EXPECT_TRUE(limited.Status.error().Is(std::errc::timed_out));

    std::stop_source stop;
    const auto stopped = commands.Run(
        {.Args = {"sh", "-c", "echo up; sleep 1000"}, .OnLine = [&](std::string_view) { stop.request_stop(); }},
        stop.get_token());
    EXPECT_TRUE(stopped.Status.error().Is(std::errc::operation_canceled));
    EXPECT_EQ(stopped.Out, "up\n");
}

TEST_F(HostCommands, AChildThatStaysBehindDoesNotHoldUpTheResult) {
    EXPECT_EQ(commands.Output({"sh", "-c", "sleep 1000 & echo started"}), "started\n");
}

TEST_F(HostCommands, UnzipReadsAStreamedArchive) {
    std::string archive;
    std::string large;
    for (int i = 0; i < 100000; ++i) large += std::to_string(i * 7919 % 99991);
    platform::ZipWriter zip(utils::AppendTo(archive));
    ASSERT_OK(zip.Begin("empty.csv"));
    ASSERT_OK(zip.Begin("folder/large.csv", platform::Civil{2026, 12, 24, 4, 30}));
    ASSERT_OK(zip.Write(large.substr(0, 10)));
    ASSERT_OK(zip.Write(large.substr(10)));
    ASSERT_OK(zip.Finish());

    const TempDir dir;
    dir.Write("a.zip", archive);
    EXPECT_TRUE(commands.Output({"unzip", "-p", dir / "a.zip"}) == large);
}

}  // namespace
}  // namespace morva::testing
