#include "restart/restart.h"

#include <cstdlib>

#include "support/fake_commands.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

TEST(Restart, OnlyTheFirstRequestCounts) {
    const LogCapture log;
    int wakes = 0;
    restart::Requests requests([&] { ++wakes; });
    requests.Request({});
    requests.Request({.Reason = "restore", .SkipStateSave = true});

    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(requests.Pending()->SkipStateSave);
    EXPECT_TRUE(log.Has(R"(Ignoring request "restore", restart already pending ("unspecified"))"));
}

TEST(Restart, SystemdIsAskedOnlyWhenItWouldNotRestartTheUnitByItself) {
    struct Case {
        restart::Launch Launch;
        int IsActiveStatus;
        const char* Policy;
        const char* Strategy;
        int ExitStatus;
    };
    const Case cases[] = {
        {{.BySystemd = true}, 0, "always\n", "systemd (auto-restart)", 0},
        {{.BySystemd = true}, 0, "on-failure\n", "systemd (explicit restart)", 0},
        {{.BySystemd = true, .InContainer = true}, 3, "always\n", "docker", 0},
        {{.Program = "/no/such/program"}, 0, "always\n", "exec", 1},
    };
    for (const Case& c : cases) {
        const LogCapture log;
        FakeCommands commands;
        commands.On("systemctl is-active", "", c.IsActiveStatus);
        commands.On("systemctl show", c.Policy);

        EXPECT_EQ(restart::Relaunch({"update"}, c.Launch, commands), c.ExitStatus);
        EXPECT_TRUE(log.Has(fmt::format("using the {} strategy", c.Strategy)));
        EXPECT_EQ(Value(commands.Calls(), Contains("systemctl --no-block restart morva")), &c == &cases[1]);
    }
}

TEST(Restart, AnUnreadableRestartPolicyIsLoggedEvenOutsideSystemd) {
    const LogCapture log;
    FakeCommands commands;
    commands.On("systemctl show", "", 1);
    EXPECT_EQ(restart::Strategy({.InContainer = true}, commands), restart::StrategyKind::Docker);
    EXPECT_TRUE(log.Has("[restart] Cannot read Restart= of morva: "));
}

TEST(Restart, TheLaunchTakesTheNotificationSocketOutOfTheEnvironment) {
    ::setenv("NOTIFY_SOCKET", "@notify", 1);
    EXPECT_EQ(restart::Launch::OfThisProcess({"morva"}).NotifySocket, "@notify");
    EXPECT_EQ(platform::Environment("NOTIFY_SOCKET"), "");
}

}  // namespace
}  // namespace morva::testing
