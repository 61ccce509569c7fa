/*
 * Plays out what a controller finds at its next start after a crash, a power cut, standby or a
 * clean shutdown. The fixture starts the heartbeat under one boot id and backdates its file; the
 * tests then change the boot id or the marker files and read back the alarms that
 * RecordUncleanShutdownAlarm raises.
 */
#include "maintenance/run_markers.h"

#include <utime.h>

#include "platform/file_time.h"
#include "support/fake_commands.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using sm::alarm::Code;

struct Markers : Test, StateRig {
    static constexpr auto BootId = "proc/sys/kernel/random/boot_id";

    LogCapture log;
    FakeCommands commands;
    RunMarkers markers{{Clock, commands, Dir.Root()}, State, Dispatcher};

    Markers() {
        Dir.Write(BootId, "first\n");
        markers.StartRunningHeartbeat();
        // Sets the last beat to Unix time 1000, which the alarms must then carry as their start.
        const utimbuf lastBeat{1000, 1000};
        ::utime((Dir / ".running").c_str(), &lastBeat);
    }

    std::vector<std::pair<Code, std::int64_t>> AlarmsAtNextStart(bool wasInStandby) {
        // Leaves just the alarms of this start to be collected, as a test may call this twice.
        State.Alarms.AckAll();
        markers.RecordUncleanShutdownAlarm(wasInStandby);
        std::vector<std::pair<Code, std::int64_t>> alarms;
        for (const auto& entry : State.Alarms.Active()) alarms.emplace_back(entry.Code, entry.Start);
        return alarms;
    }
};

TEST_F(Markers, ACrashIsToldFromAPowerCutAndDatedAtTheLastHeartbeat) {
    EXPECT_THAT(AlarmsAtNextStart(false), ElementsAre(Pair(Code::RestartAlarm, 1000)));
    Dir.Write(BootId, "second\n");
    EXPECT_THAT(AlarmsAtNextStart(false), ElementsAre(Pair(Code::PowerFailure, 1000)));
}

TEST_F(Markers, TheHeartbeatGoesOnWhileTheDispatcherStalls) {
    // Nothing here runs the dispatcher's jobs.
    EXPECT_EQ(Clock.WakeNextSleeper(), 60s);
    // The beat is written on another thread, so the new file time has to be waited for.
    EXPECT_TRUE(Eventually([&] { return platform::ModifiedAt(Dir / ".running") > platform::FromUnix(1000); }));
    markers.Remove();
    EXPECT_FALSE(utils::Exists(Dir / ".running"));
}

TEST_F(Markers, InStandbyOnlyTheSubFloorHeatingCounts) {
    Dir.Write("data/.subfloor_heating_on", "");
    EXPECT_THAT(AlarmsAtNextStart(true), ElementsAre(Key(Code::SubFloorHeatingPowerLoss)));
    // The loss is reported once; a second start in standby finds nothing more to tell.
    EXPECT_THAT(AlarmsAtNextStart(true), IsEmpty());
}

TEST_F(Markers, ACleanShutdownRaisesNothing) {
    Dir.Write("data/.subfloor_heating_on", "");
    markers.Remove();
    EXPECT_THAT(AlarmsAtNextStart(false), IsEmpty());
}

}  // namespace
}  // namespace morva::testing
