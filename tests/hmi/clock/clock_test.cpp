/*
 * Checks how the system time is set and how systemd's synchronisation is kept running, with
 * scripted commands and a temporary root in place of the real machine. Commands.On answers
 * commands that begin with its text, and a later answer for the same text replaces the earlier
 * one. The tests then compare what was run, logged or written.
 */
#include "hmi/clock/system_time.h"
#include "hmi/clock/timedatectl.h"
#include "support/machine/machine_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

struct PanelClock : Test, MachineRig {
    LogCapture log;
    const platform::Timestamp noonUtc = platform::FromUnix(1767614400);
    const Path clockFile = Root / "var/lib/systemd/timesync/clock";
    const Path dropIn = Root / "etc/systemd/timesyncd.conf.d/zz-morva.conf";
};

TEST_F(PanelClock, SystemdGetsLocalTimeTogetherWithItsZone) {
    Clock.SetZone(utils::Must(platform::Zone::Load("Asia/Tokyo")));
    Commands.On("timedatectl set-time", [](const platform::Command& command) {
        EXPECT_THAT(command.Env, ElementsAre("TZ=Asia/Tokyo"));
        return platform::CommandResult{};
    });
    ASSERT_OK(hmi::SetSystemTime(Machine, noonUtc, {}));
    // timedatectl refuses set-time while synchronisation is on, so it is switched off first and on
    // again afterwards. Noon UTC is 21:00 in Tokyo, and set-time reads its argument as local time,
    // hence the matching TZ.
    EXPECT_THAT(Commands.Calls(), ElementsAre("timedatectl set-ntp false", "timedatectl set-time 2026-01-05 21:00:00",
                                              "timedatectl set-ntp true"));
    EXPECT_TRUE(utils::Exists(clockFile));
}

TEST_F(PanelClock, EachMeansThatFailsLeadsToTheNextAndSynchronisationStaysOn) {
    Commands.On("timedatectl set-time", "busy", 1);
    ASSERT_OK(hmi::SetSystemTime(Machine, noonUtc, {}));
    // Synchronisation is back on before the fallback to date begins, although set-time failed.
    EXPECT_THAT(Commands.Calls(), ElementsAre(_, _, "timedatectl set-ntp true", "date -s @1767614400", "hwclock -w"));

    Commands.On("hwclock", "", 1);
    // A plain file takes no clock ioctl, so the last means fails too and its error is the one
    // returned.
    Root.Write("dev/rtc0", "");
    EXPECT_THAT(Verdict(hmi::SetSystemTime(Machine, noonUtc, {})), StartsWith("RTC_SET_TIME ioctl: "));

    Commands.On("date", "", 1);
    EXPECT_EQ(Verdict(hmi::SetSystemTime(Machine, noonUtc, {})), "exit status 1");
}

TEST_F(PanelClock, SynchronisationIsSwitchedOnOnlyWhenItIsKnownToBeOff) {
    for (const auto* answer : {"YES\n", "on\n"}) {
        // "YES" counts as on whatever its case; "on" cannot be read, so it is logged and nothing
        // is switched.
        Commands.On("timedatectl show", answer);
        hmi::EnsureNTPEnabled(Machine, {});
    }
    EXPECT_EQ(Ran("timedatectl set-ntp"), 0);
    EXPECT_TRUE(log.Has(R"(parse NTP state: unexpected boolean value "on")"));

    Commands.On("timedatectl show", "no\n");
    hmi::EnsureNTPEnabled(Machine, {});
    EXPECT_EQ(Ran("timedatectl set-ntp true"), 1);
}

TEST_F(PanelClock, RarePollingIsRepairedOnce) {
    // The first value is short enough; the second has the wrong type letter, so its number is not
    // acted on.
    for (const auto* answer : {"t 32000000000\n", "u 129600000000\n"}) {
        Commands.On("busctl", answer);
        hmi::EnsureNTPPollInterval(Machine, {});
    }
    EXPECT_FALSE(utils::Exists(dropIn));

    // The value is in microseconds: 129,600,000,000 of them are 129,600 s, or 36 hours.
    Commands.On("busctl", "t 129600000000\n");
    hmi::EnsureNTPPollInterval(Machine, {});
    // The drop-in is there by now, so this call logs the long interval instead of restarting the
    // service again.
    hmi::EnsureNTPPollInterval(Machine, {});
    EXPECT_EQ(std::filesystem::file_size(dropIn), 201);
    EXPECT_EQ(Ran("systemctl try-restart systemd-timesyncd.service"), 1);
    EXPECT_TRUE(log.Has("timesyncd polls only every 36h0m0s despite"));
}

TEST_F(PanelClock, PropertiesComeInTheOrderAskedFor) {
    Commands.On("timedatectl show-timesync -p A -p B -p C", "B=x=y\nnoise\nA=1\nA=2\n");
    // The last A wins, B is split at its first equals sign, the line without one is skipped and
    // the missing C comes back empty.
    EXPECT_THAT(utils::Must(hmi::RunTimedatectlMulti(Commands, "show-timesync", {"A", "B", "C"}, {})),
                ElementsAre("2", "x=y", ""));
}

}  // namespace
}  // namespace morva::testing
