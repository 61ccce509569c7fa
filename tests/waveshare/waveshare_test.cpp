/*
 * Tests the display's brightness control and the watch over the touch controller's USB connection
 * against a temporary directory standing in for the host's file system and a fake command runner.
 * Display tests compare the ddcutil calls made or the backlight files written. Touch tests move a
 * clock to make the periodic lsusb check due, let the task pool finish it, and read the recorded
 * events.
 */
#include "support/fake_commands.h"
#include "support/manual_clock.h"
#include "support/testing.h"
#include "waveshare/display.h"
#include "waveshare/touch.h"

namespace morva::testing {
namespace {

struct Display : Test {
    void installDDC() {
        host.Write("usr/bin/ddcutil", "");
        // The file is empty but must be executable to count as installed; the calls themselves go
        // to the fake runner.
        std::filesystem::permissions(ddcutil, std::filesystem::perms::owner_all);
    }

    /// The arguments of each call that changes something.
    std::vector<std::string> settings() const {
        std::vector<std::string> made;
        for (const std::string& call : commands.Calls()) {
            // Leaves out the version probes and strips the path with the blank after it.
            if (!call.ends_with("--version")) made.push_back(call.substr(ddcutil.size() + 1));
        }
        return made;
    }

    TempDir host;
    ManualClock clock;
    FakeCommands commands;
    const std::string ddcutil = host / "usr/bin/ddcutil";
};

TEST_F(Display, AnHdmiDisplayIsWokenOnlyWhenBlankedOrOnDemand) {
    installDDC();
    // Makes the call with --syslog fail, so the settings are expected without that option.
    commands.On(ddcutil + " --noconfig --syslog", "", 1);
    waveshare::Display display(commands, clock, host.Root());
    // Levels run to 255 and are sent as percentages: 300 is limited to 100, and 51 / 255 gives 20.
    // The -5 blanks the screen, so the 51 after it has to wake it first.
    for (const int level : {300, -5, 51}) EXPECT_OK(display.SetBrightness(level));
    // Wakes the screen even though it is already on, and sets 49 instead of returning to the 20.
    EXPECT_OK(display.TurnOnScreen());
    EXPECT_THAT(settings(), ElementsAre("--noconfig --noverify setvcp 10 100", "--noconfig setvcp 60 1",
                                        "--noconfig setvcp 60 3", "--noconfig --noverify setvcp 10 20",
                                        "--noconfig setvcp 60 3", "--noconfig --noverify setvcp 10 49"));
}

TEST_F(Display, TheLaunchScriptTellsWhetherItStartsBlanked) {
    installDDC();
    for (const auto& [script, blanked] : {std::pair{"sleep 1\nddcutil setvcp 60 1\n", true},
                                          {"./morva -screenoff", true},
                                          {"true # -screenoff", false}}) {
        host.Write("home/pi/launch_morva_ui.sh", script);
        const std::size_t before = settings().size();
        EXPECT_OK(waveshare::Display(commands, clock, host.Root()).SetBrightness(100));
        // A display thought to be blanked takes two calls, wake and brightness; otherwise one is
        // enough. Calls add up over the rounds, hence the difference.
        EXPECT_EQ(settings().size() - before, blanked ? 2U : 1U) << script;
    }
}

TEST_F(Display, WithoutDDCTheBacklightFilesAreWritten) {
    waveshare::Display display(commands, clock, host.Root());
    EXPECT_EQ(Verdict(display.SetBrightness(200)), "no backlight device found");

    // Turns the first device's brightness into a folder, which cannot be written, so the next
    // device must be tried.
    host.Write("sys/class/backlight/a/brightness/not-a-file", "");
    host.Write("sys/class/backlight/b/brightness", "0");
    EXPECT_OK(display.SetBrightness(200));
    EXPECT_EQ(host.Read("sys/class/backlight/b/brightness"), "200");

    host.Write("sys/waveshare/rpi_backlight/brightness", "0");
    EXPECT_OK(display.SetBrightness(200));
    // This file goes before the ones above once it exists, and it is inverted: 255 - 200 = 55.
    EXPECT_EQ(host.Read("sys/waveshare/rpi_backlight/brightness"), "55");
}

struct Touch : Test {
    void record(std::string_view type, std::string_view details) {
        events.push_back(fmt::format("{}: {}", type, details));
    }

    void plugIn() {
        host.Write(device / "idVendor", "0712\n");
        host.Write(device / "idProduct", "000a\n");
    }

    void check(const std::string& listed, int exitCode = 0) {
        commands.On("lsusb", listed, exitCode);
        // The minute makes the check due, Drain waits for the pool to do it, and the second Run
        // handles whatever it has posted back to the dispatcher.
        lockstep.Run(60s);
        tasks.Drain();
        lockstep.Run();
    }

    const Path device = "sys/bus/usb/devices/1-1.3";
    const std::string present = "Bus 001 Device 004: ID 0712:000a Waveshare\n";
    TempDir host;
    Lockstep lockstep;
    FakeCommands commands;
    std::vector<std::string> events;
    dispatch::Pool tasks{"tasks", 1};
    // Declared last, so it is destroyed before the dispatcher, pool and event list it works with.
    waveshare::Touch touch{lockstep.Dispatcher, tasks, commands, std::bind_front(&Touch::record, this), host.Root()};
};

TEST_F(Touch, OnlyAControllerThatWasSeenIsMissed) {
    // Nothing has been seen yet, so an empty list is no loss.
    check("");
    check(present);
    EXPECT_THAT(events, IsEmpty());
    check("");
    check("");
    EXPECT_THAT(events, AllOf(SizeIs(2), Each("system.touch-reset: USB reset triggered (touch USB connection lost)")));

    // Here lsusb itself fails. That is the fifth call, and the sixth check makes none.
    check("", 1);
    check("");
    EXPECT_THAT(commands.Calls(), SizeIs(5));
}

TEST_F(Touch, AResetCyclesTheControllerAndHoldsOffTheNextCheck) {
    plugIn();
    check(present);
    lockstep.Run(57s);
    // The reset sleeps between its two writes, so it runs on the pool while this thread waits for
    // the 0 and then wakes it.
    tasks.Post([&] { touch.ResetTouchUSBAndLog("erratic touches"); });
    ASSERT_TRUE(Eventually([&] { return utils::ReadTrimmed(host / device / "authorized") == "0"; }));
    EXPECT_EQ(lockstep.Clock.WakeNextSleeper(), 500ms);
    tasks.Drain();
    EXPECT_EQ(host.Read(device / "authorized"), "1");

    commands.On("lsusb", "");
    // Completes the minute since the first check, only a few seconds after the reset. The
    // controller is not listed now, yet no second reset may follow.
    lockstep.Run(3s);
    tasks.Drain();
    EXPECT_THAT(commands.Calls(), SizeIs(2));
    EXPECT_THAT(events, ElementsAre("system.touch-reset: USB reset triggered (erratic touches)"));
}

TEST_F(Touch, AFailedResetIsRecorded) {
    plugIn();
    // A folder in place of the file makes the write fail.
    host.Write(device / "authorized/not-a-file", "");
    touch.ResetTouchUSBAndLog("idle");
    EXPECT_THAT(events, ElementsAre(StartsWith("system.touch-reset: USB reset failed (idle): ")));
}

}  // namespace
}  // namespace morva::testing
