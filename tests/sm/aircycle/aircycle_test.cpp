/*
 * Tests how steam and heat share a cycle of 100 seconds, what holds either of them back, and how a
 * room's natural heat is learned. The cabinet tests visit a Controller of their own and read the
 * requests from a fresh Visitor, except the one for the alarms, which runs a saved program. The
 * natural heat tests feed a model one reading a second and then ask it for a decision; the learned
 * rate goes to State.Persist under the bound slot.
 */
#include "sm/aircycle/aircycle.h"

#include "sm/cabinet_test.h"

namespace morva::testing {
namespace {

using namespace sm::aircycle;

TEST(Pid, AnswersInWholePercentAndIntegratesOnlyAtTheStartOfACycle) {
    HeatPid heat;
    heat.Reset(25);
    EXPECT_EQ(heat.Calc({25, 30, false}, 2, 100), 66);
    // The readings are those of the call before, so the 3 % on top come from the integral. The
    // next call is capped at 40 and has to leave the integral at 300.
    EXPECT_EQ(heat.Calc({25, 30, true}, 2, 100), 69);
    EXPECT_EQ(heat.Calc({25, 30, true}, 2, 40), 40);
    EXPECT_EQ(heat.I, 300) << "it does not wind up against its limit";
    EXPECT_EQ(heat.Calc({26, 30, true}, 2, 100), 56) << "a rise of 1 K brakes by 15 %";

    SteamPid steam;
    steam.Reset(80);
    EXPECT_EQ(steam.Calc({80, 80, true}, 0, true), 10);
    EXPECT_EQ(steam.Calc({80, 80, true}, 0, false), 25);
    EXPECT_EQ(steam.Calc({81, 80, false}, 0, false), 0);
}

struct AirCycle : CabinetTest {
    AirCycle() { Start(Climate::Held); }

    /// "steam 0-40 heat 40-100": the seconds of one cycle in which each is asked for.
    std::string Cycle(Priority priority, const dtos::ProofingProgram& program) {
        // A new controller begins a new cycle, so 100 visits of one second cover it from its
        // start. Bands print with an exclusive end: heat in seconds 40 to 99 reads 40-100. A gap
        // inside a band would not show.
        Controller air(Control.Context, Devices,
                       {priority, true, true, 0, std::make_shared<dtos::ProofingProgram>(program)});
        Band steam;
        Band heat;
        for (int second = 0; second < 100; ++second) {
            sm::Visitor visitor;
            air.Visit(1, 32, 52.9, visitor);
            if (visitor.RequestSteam) steam.Add(second);
            if (visitor.Heat) heat.Add(second);
        }
        const auto text = [](Band band) {
            return band.Low > band.High ? "-" : fmt::format("{}-{}", band.Low, band.High + 1);
        };
        return fmt::format("steam {} heat {}", text(steam), text(heat));
    }
};

TEST_F(AirCycle, SharesTheCycleWithASecondBetweenSteamAndHeat) {
    // At 20 °C and 50 % these settings want 39 s of steam and 80 s of heat.
    const dtos::ProofingProgram program{.PidSteam = 0, .MaxHeat = 80};
    // Together they want 119 s, so whichever comes later is cut: heat to 60 s, steam to 19 s. With
    // 70 s reserved for heat, steam is cut to 100 - 70 = 30 s, and the second between them comes
    // out of the reserve.
    EXPECT_EQ(Cycle(Priority::SteamFirst, program), "steam 0-39 heat 40-100");
    EXPECT_EQ(Cycle(Priority::HeatFirst, program), "steam 81-100 heat 0-80");
    EXPECT_EQ(Cycle(Priority::SteamFirst, {.PidSteam = 0, .ReservedHeat = 70, .MaxHeat = 80}),
              "steam 0-30 heat 31-100");

    const dtos::ProofingProgram overlapping{.PidSteam = 0, .HeatingWhileSteaming = true, .MaxHeat = 80};
    // Heat is laid against the end of the cycle, so its 80 s begin at 20 and overlap with steam
    // until 39. In the last case the cold blocks steam, and heat keeps its full 80 s in the same
    // place.
    EXPECT_EQ(Cycle(Priority::SteamFirst, overlapping), "steam 0-39 heat 20-100");
    Data.SteampotAmps.Set(7);
    EXPECT_EQ(Cycle(Priority::SteamFirst, overlapping), "steam 0-39 heat 40-100") << "too much current for both";

    Data.T.Set(-1.1);
    EXPECT_EQ(Cycle(Priority::SteamFirst, program), "steam - heat 20-100");
}

TEST_F(AirCycle, SteamWaitsForARoomThatIsWellAboveItsMinimumAgain) {
    Controller air(Control.Context, Devices,
                   {Priority::SteamFirst, true, true, 0, std::make_shared<dtos::ProofingProgram>()});
    // The rows run in order on one controller, as the answer depends on the row before: -0.1 is
    // blocked because -1.1 was, while -0.9 passes because 0 had released the steam.
    const struct {
        double Temp;
        bool Blocked;
    } cases[] = {{-1, false}, {-1.1, true}, {-0.1, true}, {0, false}, {-0.9, false}};
    for (const auto& c : cases) {
        Data.T.Set(c.Temp);
        sm::Visitor visitor;
        air.Visit(1, 32, 80, visitor);
        EXPECT_EQ(air.IsSteamBlocked(), c.Blocked) << c.Temp;
    }
}

TEST_F(AirCycle, HeatWaitsAfterCoolingAndTheStatusSaysUntilWhen) {
    Set("set.MODE", NoControllerMode);
    Devices.Cooler.SetForceCooling(true);
    ASSERT_TRUE(RunUntil([this] { return Data.CoolingOn.GetBool(); }, 10min));
    Devices.Cooler.SetForceCooling(false);
    ASSERT_TRUE(RunUntil([this] { return !Data.CoolingOn.GetBool(); }, 10min));
    Run(100s);
    Controller air(Control.Context, Devices,
                   {Priority::SteamFirst, true, false, 0,
                    std::make_shared<dtos::ProofingProgram>(dtos::ProofingProgram{.HeatDelayAfterCooling = 300})});
    // The 300 s run from the end of cooling, 100 s ago, and not from the making of the controller.
    const std::int64_t end = Control.Context.Clock.Unix() + 200;

    std::vector<std::optional<std::int64_t>> shown;
    int ticks = 0;
    for (; ticks < 3000; ++ticks) {
        sm::Visitor visitor;
        air.Visit(0.1, 32, 50, visitor);
        if (visitor.Heat) break;
        shown.push_back(Clients.Objects.AirCycleStatus.Get<dtos::AirCycleStatus>()->HeatBlockedEnd);
        Tick();
    }
    EXPECT_NEAR(ticks / 10.0, 200, 1.1);
    // The delay is counted in whole seconds begun, so the end can show a second early.
    EXPECT_THAT(shown, Each(Optional(AllOf(Ge(end - 1), Le(end)))));
}

TEST_F(AirCycle, ClosingTheDoorStartsACycleAndATickWithoutAnAirCycleClearsItsStatus) {
    Controller air(Control.Context, Devices,
                   {Priority::SteamFirst, true, true, 0, std::make_shared<dtos::ProofingProgram>()});
    const auto visit = [&] {
        sm::Visitor visitor;
        air.Visit(0.1, 32, 80, visitor);
    };
    const auto cycleStart = [&] { return *Clients.Objects.AirCycleStatus.Get<dtos::AirCycleStatus>()->CycleStart; };
    visit();
    const std::int64_t first = cycleStart();
    // These ticks do not visit air and so clear the status. The start shown by the next visit is
    // the one that the controller has kept.
    Run(30s);
    visit();
    EXPECT_FALSE(air.CycleStarted());
    EXPECT_EQ(cycleStart(), first);

    OpenAndCloseDoor();
    visit();
    EXPECT_TRUE(air.CycleStarted());
    EXPECT_EQ(cycleStart(), platform::ToUnixMillis(Control.Context.Clock.Wall()));

    Tick();
    EXPECT_TRUE(Clients.Objects.AirCycleStatus.IsNil());
}

TEST_F(AirCycle, HeatAndSteamThatAchieveNothingAreAlarmsUntilTheyDo) {
    Data.SteampotAmps.Set(5);
    SaveProgram("P1", dtos::ProofingProgram{.ReservedHeat = 30});
    Switch({Mode::Proofing, "P1", 32, 80});
    Run(59min);
    EXPECT_FALSE(Alarms.Has(Code::HeatFailure) || Alarms.Has(Code::SteamSystemTooWeak));
    Run(2min);
    EXPECT_TRUE(Alarms.Has(Code::HeatFailure) && Alarms.Has(Code::SteamSystemTooWeak));
    Data.T.Set(28);
    Data.HReal.Set(75);
    Run(5min);
    EXPECT_FALSE(Alarms.Has(Code::HeatFailure) || Alarms.Has(Code::SteamSystemTooWeak));
}

struct NaturalHeat : StateRig, Test {
    NaturalHeat() {
        Start();
        Model.BindSlot("P1");
    }

    /// A quiet room that approaches 20 °C with a time constant of two hours.
    void Warm(int seconds) {
        for (int i = 0; i < seconds; ++i) Model.Observe(1, Temp += (20 - Temp) / 7200, {});
    }

    double Temp = -4;
    PredictiveHeatBlocking Model{State.Persist};
};

TEST_F(NaturalHeat, IsLearnedOnlyOnceTheRoomHasSettled) {
    Warm(1700);
    // The open door starts the settling over. If it did not, the 1700 s before it would count, and
    // a rate would be known before the 1820 s after it have passed.
    Model.Observe(1, Temp, {.DoorOpen = true});
    Warm(1820);
    EXPECT_FALSE(Model.ShouldBlock(5, 5.1, {5.1, 3600}, 5, true).Blocked);
    Warm(60);
    EXPECT_TRUE(Model.ShouldBlock(5, 5.1, {5.1, 3600}, 5, true).HoldOff);
}

TEST_F(NaturalHeat, BlocksHeatOnlyWhereTheRoomGetsThereByItselfAndIsRemembered) {
    Warm(3 * 3600);
    // This model knows only what the first one has stored.
    PredictiveHeatBlocking later(State.Persist);
    later.BindSlot("P1");

    // The first two rows show that the room can be left to gain 5 K in an hour but not 7 K. Rows
    // three and four differ only in the projection's last value, rows four and six only in
    // AllowCooling. A failure prints the row's index, counted from 0.
    const struct {
        double Temp, TSet;
        Projection Ahead;
        bool AllowCooling, Blocked;
    } cases[] = {
        {4, 4.2, {9, 3600, true}, true, true},
        {4, 4.2, {11, 3600, true}, true, false},
        {4, 4.5, {9, 3600, true}, true, false},
        {4, 4.5, {9, 3600, false}, true, true},
        {4, 4.2, {9, 3600, false}, false, true},
        {4, 4.5, {9, 3600, false}, false, false},
        {25, 25, {}, true, true},
        {25, 25, {}, false, false},
        // Without a projection a room below freezing is held to 0 °C, which it does not reach by itself.
        {-5.2, -5, {}, true, false},
        {-5.2, -5, {-5, 160}, true, true},
    };
    for (const auto& c : cases) {
        const auto decision = later.ShouldBlock(c.Temp, c.TSet, c.Ahead, 5, c.AllowCooling);
        EXPECT_EQ(decision.Blocked, c.Blocked) << &c - cases;
        EXPECT_FALSE(decision.HoldOff);
    }
}

TEST_F(NaturalHeat, EverySampleThatIsANumberIsLearnedAndOnlyAPlausibleRateIsStored) {
    const auto quiet = [&](double temp, int seconds) {
        for (int i = 0; i < seconds; ++i) Model.Observe(1, temp, {});
    };
    const auto stored = [&] { return State.Persist.Get<double>("aircycle.proofing.P1.natHeatRate2").value_or(-1); };
    Warm(1860);
    const double learned = stored();
    ASSERT_GT(learned, 0);

    Model.Observe(1, 10, {.Heating = true});
    quiet(10, 100);
    quiet(std::numeric_limits<double>::quiet_NaN(), 30);
    quiet(10, 30);
    EXPECT_EQ(stored(), learned);

    // Fast, but a number: 1.2 K a second.
    quiet(46, 30);
    // A new rate counts for a tenth: 36 K in 30 s are 1.2 K a second, which adds 0.12. The next
    // jump, 390 K in 30 s, is 13 K a second and would add 1.3, so the store keeps the rate it has.
    EXPECT_NEAR(stored(), 0.9 * learned + 0.12, 1e-9);
    const double fast = stored();
    quiet(436, 30);
    EXPECT_EQ(stored(), fast);
}

TEST_F(NaturalHeat, APromiseThatTheRoomDoesNotKeepEndsTheHoldOff) {
    // At 0.002 K a second the 2 K would take 1000 s, well inside the hour, so heat is held off.
    // The room stays at 10 °C, and after 600 s the model gives up and sets the stored rate to 0.
    ASSERT_OK(State.Persist.Set("aircycle.proofing.P2.natHeatRate2", 0.002));
    Model.BindSlot("P2");
    int seconds = 0;
    while (seconds < 3600 && Model.ShouldBlock(10, 12, {12, 3600}, 5, true).HoldOff) {
        Model.CheckHoldOff(1, 10, true, {});
        ++seconds;
    }
    EXPECT_EQ(seconds, 600);
    EXPECT_EQ(State.Persist.Get<double>("aircycle.proofing.P2.natHeatRate2"), 0);
}

}  // namespace
}  // namespace morva::testing
