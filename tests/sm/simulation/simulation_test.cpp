/*
 * Runs the simulated room through the cabinet's own control and checks the climate in the table.
 * Tests write signals or state files, let time pass and read Data back. A second Cabinet built
 * after Shutdown stands for the restart.
 */
#include "sm/cabinet_test.h"

namespace morva::testing {
namespace {

using Simulation = CabinetTest;

TEST_F(Simulation, CoolingTakesTheRoomDownThroughColderCoilsAndAnOpenDoorUndoesIt) {
    Start();
    Switch({Mode::Storage, "S1", -10, 80});
    Run(5min);
    EXPECT_TRUE(Data.Cooling.CompressorOn.GetBool());
    EXPECT_LT(Data.Evaporators[1].Temp.Get(), Data.T.Get() - 3);
    ASSERT_TRUE(RunUntil([this] { return Data.T.Get() <= -10; }, 3h));

    Set("set.MODE", 4);
    Run(5min);
    const double closed = Data.T.Get();
    Set("cur.door_switch", 0);
    Run(5min);
    // closed + 10 is the warming of the first five minutes, counted from -10. With closed at -9, T
    // must end above -7 after five more minutes at door_switch 0.
    EXPECT_GT(Data.T.Get() - closed, 2 * (closed + 10));
}

TEST_F(Simulation, TheClimateOutlastsARestartAndAWildValueIsSoonForgotten) {
    Start();
    Set("cur.T", 5);
    Set("cur.H_real", 90);
    Shutdown();

    Cabinet next(*this);
    next.Start();
    EXPECT_EQ(next.Data.T.Get(), 5);
    EXPECT_NEAR(next.Data.HReal.Get(), 90, 0.2);

    next.Set("cur.T", 1e300);
    next.Run(24h);
    EXPECT_NEAR(next.Data.T.Get(), 20, 7);
}

TEST_F(Simulation, TheTableHoldsTheSavedClimateAsSoonAsTheEngineStarts) {
    // What a restore in the first tick takes for the climate to keep.
    Dir.Write("data/_run-state.toml", "mode = 1\nprogram = \"S1\"\nsimulate = true\n");
    // Saturated air at 6 °C holds about 7.26 g/m³, so 5.8 gives the 80 % expected below.
    Dir.Write("data/simulation_state.toml", "RoomTemp = 6.0\nAbsoluteHumidity = 5.8\n");
    StateRig::Start();
    Switchboard.Init();
    Control.StartWithFirstClient({});
    Control.FirstClientConnected();

    EXPECT_EQ(Data.T.Get(), 6);
    EXPECT_NEAR(Data.HReal.Get(), 80, 1);
}

}  // namespace
}  // namespace morva::testing
