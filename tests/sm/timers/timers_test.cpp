/*
 * Exercises the timers from a browser's call to the cabinet's outputs and the stored state. The
 * fixture starts a cabinet with held readings; the tests call methods through FakeBrowser, move
 * the clock with Run and look at Data, the prompts, the pushes to browsers and the saved timers.
 */
#include "sm/cabinet_test.h"
#include "support/fake_browser.h"

namespace morva::testing {
namespace {

using dtos::GPTimerAction;

/// The general-purpose timers have the ids 1 to 4, so the operator's first has 5.
struct Timers : CabinetTest {
    Timers() { Start(Climate::Held); }

    void SetAction(GPTimerAction action) {
        // Index 0 is the timer with id 1, which the tests start by that id.
        Configure([=](auto& general) { general.GPTimers[0] = {.Action = action, .PulseDuration = 0}; });
    }

    /// "5:running 1:stopped ..."
    static std::string Saved(Cabinet& cabinet) {
        // Flushed first, so that changes still queued in the writer are part of what is loaded.
        cabinet.State.Writer.Flush();
        std::string text;
        const auto loaded = cabinet.State.Config.LoadTimers();
        for (const dtos::Timer& timer : *loaded) {
            if (!timer.IsGP) text += fmt::format("{}:{} ", timer.Id, timer.State);
        }
        return text;
    }

    FakeBrowser Browser{Clients.Sessions};
};

TEST_F(Timers, APausedTimerKeepsItsTimeAndAnExpiredOneCallsUntilItIsAcknowledged) {
    const ws::CallId stream = Browser.Send("TimerStream");
    EXPECT_EQ(Browser.Call("TimerAdd", "[1]"), "5");
    Browser.Call("TimerStart", "[5]");
    Run(20s);
    Browser.Call("TimerPause", "[5]");
    Run(10min);
    Browser.Call("TimerResume", "[5]");
    // The ten minutes of pause do not count: 20 s and 39 s make 59 of the 60, and two more pass
    // the end.
    Run(39s);
    EXPECT_FALSE(Data.TimerExpired.GetBool());
    Run(2s);
    EXPECT_TRUE(Data.TimerExpired.GetBool());
    EXPECT_EQ(Browser.Items(stream).back(), R"({"id":5,"state":"completed","startedAt":0,"value":60})");

    Answer("prompts.timer_expired", 0);
    Tick();
    EXPECT_FALSE(Data.TimerExpired.GetBool());
    EXPECT_EQ(Saved(*this), "5:stopped ");
}

TEST_F(Timers, TheDoorAcknowledgesOnlyIfSoConfigured) {
    Browser.Call("TimerAdd", "[0]");
    Browser.Call("TimerStart", "[5]");
    Set("cur.door_switch", 0);
    Run(3s);
    EXPECT_TRUE(Control.Timers.Expired());
    // The door has been open since before the setting changed. That is enough; it need not move
    // again.
    Configure([](auto& general) { general.System.TimerDismissByDoor = true; });
    Run(1s);
    EXPECT_FALSE(Control.Timers.Expired());
}

TEST_F(Timers, TheListIsBoundedAndItsChangesReachTheOtherBrowsers) {
    FakeBrowser other(Clients.Sessions, 2);
    Control.Timers.EnsureFixedCount(10);
    // The list is full with ten timers of the operator, and the answer 0 stands for no new id.
    EXPECT_EQ(Browser.Call("TimerAdd", "[1]"), "0");
    Control.Timers.EnsureFixedCount(2);
    Browser.Call("TimerRemove", "[5]");
    // Timer 1 is a general-purpose one and stays: four of those and timer 6 make the five counted
    // below.
    Browser.Call("TimerRemove", "[1]");
    EXPECT_EQ(Saved(*this), "6:stopped ");
    EXPECT_EQ(State.Config.LoadTimers()->size(), 5);

    const std::size_t pushed = Browser.Pushes("Timers").size();
    Browser.Call("TimerSet", "[6, 45]");
    // The browser that made the change gets no push of it; the other one does.
    EXPECT_EQ(Browser.Pushes("Timers").size(), pushed);
    EXPECT_THAT(other.Pushes("Timers").back(), StartsWith(R"([{"id":6,"duration":45,)"));

    // The largest 64-bit number, in minutes. An end time that overflowed would lie in the past and
    // expire at once.
    Browser.Call("TimerSet", "[6, 9223372036854775807]");
    Browser.Call("TimerStart", "[6]");
    Run(2s);
    EXPECT_FALSE(Control.Timers.Expired());
}

TEST_F(Timers, RunOnAgainstTheWallClockThroughAPowerCut) {
    for (const char* minutes : {"[2]", "[10]", "[10]"}) {
        Browser.Call("TimerStart", fmt::format("[{}]", Browser.Call("TimerAdd", minutes)));
    }
    Run(1min);
    Browser.Call("TimerPause", "[7]");

    // There was no Shutdown, so this is a power cut. The wall clock has to be moved before Start,
    // which brings the timers back.
    Cabinet next(*this);
    next.Clock.SetWall(Clock.Wall() + 4min);
    next.Start(Climate::Held);
    next.Run(1s);
    EXPECT_EQ(Saved(next), "5:completed 6:running 7:paused ");
    // Timer 5 is answered first, or Expired would be true already. Timer 6 has used 1 + 4 of its
    // 10 minutes, so 300 s were left at the start: 298 s are too few, 301 s enough. Timer 7 is
    // still paused.
    next.Answer("prompts.timer_expired", 0);
    next.Run(297s);
    EXPECT_FALSE(next.Control.Timers.Expired());
    next.Run(3s);
    EXPECT_TRUE(next.Control.Timers.Expired());
}

TEST_F(Timers, AGeneralPurposeTimerHoldsOrPulsesItsOutputAndNeverLeavesItOn) {
    SetAction(GPTimerAction::ControlOutput);
    Browser.Call("TimerStart", "[1]");
    EXPECT_NEAR(SecondsOn(Data.AuxTimer1, 2min), 60, 1);

    SetAction(GPTimerAction::PulseOutputWhenDone);
    Browser.Call("TimerStart", "[1]");
    EXPECT_EQ(SecondsOn(Data.AuxTimer1, 58s), 0);
    // A PulseDuration of 0 still gives a pulse, of five seconds.
    EXPECT_EQ(SecondsOn(Data.AuxTimer1, 1min), 5);

    SetAction(GPTimerAction::ControlOutput);
    Browser.Call("TimerStart", "[1]");
    Run(10s);
    // Changing the action while the timer runs drops the output and raises no expiry.
    SetAction(GPTimerAction::WorkMode);
    Run(1s);
    EXPECT_FALSE(Data.AuxTimer1.GetBool());
    EXPECT_FALSE(Control.Timers.Expired());
}

TEST_F(Timers, WorkModeStopsTheColdAirAndLightsTheRoom) {
    SetAction(GPTimerAction::WorkMode);
    Switch({Mode::Storage, "S1", 2, 80});
    Run(5min);
    // Without this check the test would also pass if cooling had never started.
    ASSERT_TRUE(Data.CoolingOn.GetBool());
    Browser.Call("TimerStart", "[1]");
    Tick();
    EXPECT_FALSE(Data.CoolingOn.GetBool() || Data.FanRegulated.GetBool());
    EXPECT_TRUE(Data.Setpoints.Lights.GetBool());
    Control.Timers.StopGPTimerByIndex(0);
    Run(1s);
    EXPECT_TRUE(Data.CoolingOn.GetBool());
}

}  // namespace
}  // namespace morva::testing
