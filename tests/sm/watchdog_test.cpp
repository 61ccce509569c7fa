/*
 * Checks that the watchdog pings its device from the dispatcher, raises an alarm when the
 * dispatcher stalls, and logs what protection is left when no device opens. A fake device writes
 * its calls to a string that the tests compare.
 */
#include "sm/watchdog.h"

#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

constexpr auto stalled = sm::alarm::Code::WatchdogNotMaintained;

struct Watchdog : StateRig, Test {
    using StateRig::Run;

    struct FakeDevice final : sm::WatchdogDevice {
        explicit FakeDevice(std::string& calls) : Calls(calls) {}
        std::chrono::seconds Timeout() const override { return 15s; }
        void Ping() override { Calls += '.'; }
        void Disarm() override { Calls += 'V'; }
        std::string& Calls;
    };

    LogCapture Log;
    std::string Calls;
    // Declared after Calls, so the watchdog and the device it owns are destroyed before the string
    // they write to.
    sm::Watchdog Dog{Dispatcher, State.Alarms};
};

TEST_F(Watchdog, IsPingedEverySecondUntilItIsDisarmed) {
    Dog.Start(std::make_unique<FakeDevice>(Calls), 0s);
    Run(3s);
    Dog.Disarm();
    Run(1min);
    // One ping comes at the start and one after each of the three seconds; none follows the
    // disarming.
    EXPECT_EQ(Calls, "....V");
    EXPECT_FALSE(State.Alarms.Has(stalled));
}

TEST_F(Watchdog, AStalledDispatcherLeavesAnAlarmBehind) {
    Dog.Start(std::make_unique<FakeDevice>(Calls), 0s);
    // Sleepers on the clock are woken, but the dispatcher is not run, which is what a stall looks
    // like.
    for (int second = 1; second < 10; ++second) Clock.WakeNextSleeper();
    EXPECT_FALSE(State.Alarms.Has(stalled));
    Clock.WakeNextSleeper();
    EXPECT_TRUE(Eventually([this] { return State.Alarms.Has(stalled); }));
}

TEST_F(Watchdog, WithoutADeviceTheLogSaysWhatIsLeft) {
    Dog.Start(FailSystem(std::make_error_code(std::errc::device_or_resource_busy), "open"), 30s);
    EXPECT_TRUE(Log.Has("restarts morva after 30s without a ping; systemd holds the hardware watchdog"));
    // This path opens, yet it is no watchdog, so the failure comes at the identify step.
    Dog.Start(sm::OpenWatchdogDevice("/dev/null"), 0s);
    EXPECT_TRUE(Log.Has("No watchdog: the hardware one didn't open (identify /dev/null"));
}

}  // namespace
}  // namespace morva::testing
