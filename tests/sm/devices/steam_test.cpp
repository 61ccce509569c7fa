/*
 * Drives the steam pot and the two other steam generators in a whole cabinet, with the current,
 * the humidity and the mode set by hand. A test starts a proofing run with Proof, then lets
 * simulated time pass until Reaches sees a step, Raises sees an alarm or SecondsOn has measured an
 * output. Procedure turns a cleaning or an emptying into a text of valve stages that can be
 * compared in one go.
 */
#include "sm/cabinet_test.h"

namespace morva::testing {
namespace {

using sm::devices::steampot::Step;

/// Proofs in a warm room that stays too dry, with a pot whose current the test decides.
struct Steam : CabinetTest {
    Steam() {
        Start(Climate::Held);
        Data.T.Set(32);
        // With a last use of just now on record the pot starts without emptying itself: the first
        // test finds one "steam.emptying", the one it commands, while the test with the closed
        // database begins with an emptying.
        utils::Must(State.Persist.Set(switchboard::LastSteamActivityKey, Clock.Unix()));
    }

    void Proof(dtos::ProofingProgram program = {}) {
        SaveProgram("P1", std::move(program));
        Switch({Mode::Proofing, "P1", 32, 80});
    }

    bool Reaches(Step step, platform::Duration limit) {
        return RunUntil([&] { return Status().State == static_cast<int>(step); }, limit);
    }
    bool Raises(Code code, platform::Duration limit) {
        return RunUntil([&] { return Alarms.Has(code); }, limit);
    }
    dtos::SteampotStatus Status() const {
        const auto* status = Clients.Objects.SteampotStatus.Get<dtos::SteampotStatus>();
        return status ? *status : dtos::SteampotStatus{};
    }

    /// The outputs' changes until the pot is no longer cleaning or emptying: "R" rods, "W" water, "D" drain.
    std::string Procedure() {
        std::vector<std::pair<std::string, int>> stages;
        for (Tick(); Devices.Steampot.IsCleaningOrEmptying() || stages.empty(); Tick()) {
            const auto on =
                fmt::format("{}{}{}", Data.SteamOn.GetBool() ? "R" : "", Data.SteamWaterInOn.GetBool() ? "W" : "",
                            Data.SteamWaterOutOn.GetBool() ? "D" : "");
            if (stages.empty() || stages.back().first != on) stages.emplace_back(on, 0);
            ++stages.back().second;
        }
        std::string text;
        // Ten ticks make one unit, rounded: 104 ticks give 10 and 105 give 11. A stage with no
        // output on has no letter, so "10 D40 2 R3 " is a wait of 10, 40 of draining, a wait of 2
        // and 3 with the rods on.
        for (const auto& [on, ticks] : stages) text += fmt::format("{}{} ", on, (ticks + 5) / 10);
        return text;
    }
};

TEST_F(Steam, EachProcedureRunsItsValvesInOrderAndFindsWaterThatIsLeft) {
    const struct {
        const char* Command;
        dtos::WaterType Water;
        const char* Stages;
        // Rods that draw current after the draining show that water is left. At 5 A this raises
        // the alarm, except after the soft-water cleaning, which has no rod stage.
        bool TestsForWater;
    } cases[] = {
        {"steamer.empty", dtos::WaterType::Hard, "10 D40 2 R3 ", true},
        {"steamer.clean", dtos::WaterType::Hard, "10 D20 W10 WD10 W10 WD10 D20 2 R15 ", true},
        {"steamer.clean", dtos::WaterType::Soft, "10 D2 3 ", false},
    };
    Data.SteampotAmps.Set(5);
    for (const auto& c : cases) {
        // Without this the alarm of the second case would still be there in the third, which
        // expects none.
        Alarms.AckAll();
        Proof({.WaterType = c.Water});
        ASSERT_TRUE(Reaches(Step::Monitor, 1min));
        ASSERT_OK(Control.Engine.Command(c.Command));
        Tick();
        EXPECT_EQ(Procedure(), c.Stages);
        EXPECT_EQ(Alarms.Has(Code::EmptyingFailure), c.TestsForWater) << c.Stages;
        ASSERT_TRUE(Reaches(Step::Initialize_PIDSettling, 1min));
    }
    EXPECT_EQ(Data.Counters.SteamPot.CleanCycles, 2);
    EXPECT_THAT(Events("steam."), ElementsAre("steam.emptying", "steam.cleaning", "steam.cleaning"));
}

TEST_F(Steam, WithoutWaterThePotGivesUpUntilTheAlarmIsAcknowledged) {
    Proof();
    ASSERT_TRUE(Raises(Code::WaterSupplySteamSystem, 5min));
    EXPECT_EQ(Data.Counters.SteamPot.WaterCycles, 20);
    Run(5s);
    EXPECT_EQ(SecondsOn(Data.SteamOn, 1h), 0);
    Alarms.AckAll();
    EXPECT_TRUE(Reaches(Step::Emptying, 1s));
}

TEST_F(Steam, WaterThatIsGoneAgainThreeTimesMeansALeak) {
    Data.SteampotAmps.Set(5);
    Proof();
    for (int loss = 0; loss < 3; ++loss) {
        EXPECT_FALSE(Alarms.Has(Code::EmptyingValveLeaking));
        Data.SteampotAmps.Set(5);
        Run(10s);
        Data.SteampotAmps.Set(2);
        ASSERT_TRUE(Reaches(Step::AddWater_Fill, 10s));
    }
    EXPECT_TRUE(Alarms.Has(Code::EmptyingValveLeaking));
}

TEST_F(Steam, TooMuchCurrentIsAnsweredWithACleaning) {
    Data.SteampotAmps.Set(11);
    Proof();
    EXPECT_TRUE(Reaches(Step::Cleaning, 10s));
    EXPECT_FALSE(Alarms.Has(Code::MaxSteamAmpere));

    Data.SteampotAmps.Set(8);
    Proof({.MaxPowerConsumption = 7});
    ASSERT_TRUE(Raises(Code::MaxSteamAmpere, 5min));
    EXPECT_EQ(Alarms.Active()[0].Text, "Max power was 8.0A");
    EXPECT_TRUE(Reaches(Step::Cleaning, 2s));
}

TEST_F(Steam, TheRinsingIntervalWaitsUntilTheRoomHasItsHumidity) {
    Data.SteampotAmps.Set(5);
    Data.Counters.SteamPot.SecsSinceClean = 3 * 3600;
    Proof();
    EXPECT_FALSE(Reaches(Step::Cleaning, 5min));
    Data.HReal.Set(80);
    EXPECT_TRUE(Reaches(Step::Cleaning, 2s));
}

TEST_F(Steam, APotWhoseLastUseCannotBeStoredIsStillEmptiedOnlyOnce) {
    State.Database.Close();
    Proof();
    ASSERT_TRUE(Reaches(Step::Emptying, 1min));
    ASSERT_TRUE(Reaches(Step::VerifyEmpty, 2min));
    Data.SteampotAmps.Set(5);
    // More than 500 of the 600 s leaves less than 100 s for everything else, too little for a pot
    // that keeps emptying itself.
    EXPECT_GT(SecondsOn(Data.SteamOn, 10min), 500);
}

TEST_F(Steam, APotThatIsTakenOutOfUseInAProcedureDoesNotBlockTheOtherGenerator) {
    Wire({"STEAM_EXTERNAL_SIGNAL"});
    Data.SteampotAmps.Set(5);
    Proof({.SteamSystems = {.Internal = true, .External = true}});
    ASSERT_OK(Control.Engine.Command("steamer.clean"));
    // Twenty seconds in, the cleaning is in its first draining, which lasts from 10 to 30, so the
    // drain is open when the program changes.
    Run(20s);
    EXPECT_FALSE(Data.SteamExternal.GetBool());
    EXPECT_TRUE(Data.SteamPause.GetBool());

    SaveProgram("P1", dtos::ProofingProgram{.SteamSystems = {.Internal = false, .External = true}});
    EXPECT_TRUE(Data.SteamExternal.GetBool());
    EXPECT_FALSE(Data.SteamWaterOutOn.GetBool());
    EXPECT_FALSE(Data.SteamPause.GetBool());

    SaveProgram("P1", dtos::ProofingProgram{});
    EXPECT_TRUE(Reaches(Step::VerifyEmpty, 2s)) << "its level is no longer known";
}

TEST_F(Steam, ExternalSteamKeepsItsBandAndEndsWithItsController) {
    Wire({"STEAM_EXTERNAL_SIGNAL"});
    Proof({.SteamSystems = {.Internal = false, .External = true}, .SteamExternalHysteresis = {-5, 0}});
    // With 80 % set, the band is 75 to 80: steam starts below 75 and stops at 80. In between the
    // output keeps its state, so 79 is still on while the humidity rises and 75 still off while it
    // falls.
    for (const auto& [humidity, on] : {std::pair{74, true}, {79, true}, {80, false}, {75, false}, {74, true}}) {
        Set("cur.H_real", humidity);
        EXPECT_EQ(Data.SteamExternal.GetBool(), on) << humidity;
    }
    Set("set.MODE", 0);
    EXPECT_EQ(SecondsOn(Data.SteamExternal, 1min), 0);
}

TEST_F(Steam, TheYeltGeneratorIsEmptiedFirstAndThenAtItsInterval) {
    Wire({"YELT_STEAM_SIGNAL"});
    Proof({.SteamSystems = {.Internal = false, .Yelt = true}, .YeltEmptyingInterval = 0.5});
    Watch(33s, [this] { ASSERT_FALSE(Data.YeltSteamSignal.GetBool() && Data.YeltEmptying.GetBool()); });
    EXPECT_EQ(SecondsOn(Data.YeltSteamSignal, 29min), 29 * 60);
    // The interval is in hours, so 0.5 is 30 minutes. The 33 s and 29 min so far end at 29:33, and
    // the window up to 31:33 holds the next emptying whole.
    EXPECT_NEAR(SecondsOn(Data.YeltEmptying, 2min), 30, 0.2);
    Set("set.MODE", 4);
    EXPECT_FALSE(Data.YeltSteamSignal.GetBool());
}

}  // namespace
}  // namespace morva::testing
