// Whole cabinets on the climate simulation.

#include "dtos/defrost_program.h"
#include "support/bakery/bakery.h"
#include "support/testing.h"

namespace morva::sm::storage {
namespace {

using namespace testing;

constexpr dtos::Defrost adaptive{.Type = dtos::DefrostType::ActiveAdaptive, .AutoSchedule = true};

/// Every alarm that has been raised, even if it has ended since.
std::vector<std::string> alarms(const Cabinet& cabinet) {
    std::vector<std::string> names;
    for (const alarm::Entry& entry : cabinet.Alarms.Active()) names.push_back(alarm::String(entry.Code));
    return names;
}

// Dereferences what has been published, so it may be called only once there are factors.
std::vector<double> factors(const Cabinet& cabinet) {
    return *cabinet.Clients.Objects.DefrostFactors.Get<std::vector<double>>();
}

/// Notes how close together the compressor's starts were, and how short its runs.
class CompressorWatch {
public:
    // The callback holds this and the cabinet, so the watch must stay where it is and must not
    // outlive the cabinet.
    explicit CompressorWatch(Cabinet& cabinet)
        : changes(cabinet.Data.Hub().Subscribe("test", cabinet.Dispatcher, [this, &cabinet](const auto& change) {
              if (change.HmiId == cabinet.Data.CoolingOn.HmiId()) note(change.NewValue != 0, cabinet.Clock.Now());
          })) {}

    int Starts = 0;
    double ClosestStartSeconds = INFINITY;
    double ShortestRunSeconds = INFINITY;

private:
    void note(bool on, platform::Time now) {
        // Both times count from the last start: at switching on that is the distance between two
        // starts, at switching off the length of the run. On at 0 s, off at 90 and on at 300 give
        // a shortest run of 90 and closest starts of 300. A switch-off before the first start
        // counts for nothing.
        double& shortest = on ? ClosestStartSeconds : ShortestRunSeconds;
        if (lastStart) shortest = std::min(shortest, platform::ToSeconds(now - *lastStart));
        if (!on) return;
        lastStart = now;
        ++Starts;
    }

    std::optional<platform::Time> lastStart;
    // Declared last and so destroyed first, before the members that its callback writes to.
    pubsub::Subscription changes;
};

struct Range {
    // The reversed infinities let the first value become both the lowest and the highest.
    double Lowest = INFINITY;
    double Highest = -INFINITY;

    void Add(double value) {
        Lowest = std::min(Lowest, value);
        Highest = std::max(Highest, value);
    }
};

struct CabinetType {
    std::string Code;
    double Setpoint;
    std::vector<std::string> Extras;
    // Offsets from the set point: at -18 °C the default has cooling start at -18 and stop at -20.
    dtos::StartStop Band{0, -2};
    /// What it has to log about its own kind of work.
    std::string Does;
};

// GoogleTest finds this by the argument's type, and PrintToStringParamName names each test after
// what it prints, so the codes must be unique and fit for a test name.
void PrintTo(const CabinetType& type, std::ostream* out) {
    *out << type.Code;
}

class EveryType : public TestWithParam<CabinetType> {};

TEST_P(EveryType, PullsDownAndHoldsItsSetPointWithoutHarmingTheCompressor) {
    const auto& [code, setpoint, extras, band, does] = GetParam();
    const LogCapture log;
    Bakery cabinet;
    cabinet.WriteProgram("S1", dtos::StorageProgram{.Type = code,
                                                    .Hysteresis = band,
                                                    .MinTimeCompressor = 1,
                                                    .EnableDehumidification = true,
                                                    .EnableHumidification = true,
                                                    .SteamSettingsProgram = "P1"});
    cabinet.Start();
    cabinet.Wire({"COMPRESSOR_IN_OPERATION"});
    cabinet.Wire(extras);
    const CompressorWatch compressor(cabinet);
    // The set point is the cabinet's builder's, which the configuration's range of the type may then be widened to.
    cabinet.Configure([&](dtos::GeneralConfig& general) {
        auto& range = general.System.Ranges[utils::ToLower(code)];
        range = {std::min(range[0], setpoint), std::max(range[1], setpoint)};
    });

    cabinet.Switch({Mode::Storage, "S1", setpoint, 65});
    ASSERT_TRUE(cabinet.RunUntil([&] { return cabinet.Data.T.Get() <= setpoint + band.Start; }, 6h));

    // Only a defrost may take the room more than a kelvin out of its band.
    Range room;
    platform::Time settled = cabinet.Clock.Now();
    // Eight hours in steps of 10 s. Each step within a defrost moves settled on, so readings count
    // again once 15 min have passed since its end.
    for (int i = 0; i < 8 * 360; ++i) {
        cabinet.Run(10s);
        if (cabinet.Data.DefrostActive.GetBool()) settled = cabinet.Clock.Now() + 15min;
        if (cabinet.Clock.Now() > settled) room.Add(cabinet.Data.T.Get() - setpoint);
    }
    // With the default band the room may lie between 3 K below and 1 K above its set point.
    EXPECT_GE(room.Lowest, band.Stop - 1);
    EXPECT_LE(room.Highest, band.Start + 1);
    EXPECT_GT(compressor.Starts, 5);
    EXPECT_GE(compressor.ClosestStartSeconds, 240);
    EXPECT_GE(compressor.ShortestRunSeconds, 60);
    // One comparison for two demands: SF must not have finished a defrost, and every other type
    // must have finished at least one.
    EXPECT_EQ(cabinet.Events("defrost.end").empty(), code == "SF");
    EXPECT_TRUE(log.Has(does));
    EXPECT_THAT(alarms(cabinet), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(, EveryType,
                         Values(CabinetType{"K", 3}, CabinetType{"CK", 5},
                                CabinetType{.Code = "QXUV", .Setpoint = 4, .Does = "Start humidify"},
                                CabinetType{"TK", -10}, CabinetType{"DC", -18},
                                CabinetType{"SF", -20, {"SF_PROBE", "SF_BLAST_FAN"}},
                                CabinetType{"QXDA", 4, {"DUAL_AIR_FAN_REGULATED"}, {2, 0}, "Start dehumidify"}),
                         PrintToStringParamName());

TEST(Freezer, DefrostsByItsIceForDaysAndKeepsWhatItLearnedOverARestart) {
    const LogCapture log;
    Bakery cabinet;
    cabinet.WriteProgram("S1", dtos::StorageProgram{.Type = "DC", .Defrost = adaptive});
    // The ice is to melt in the low heat, where its time is measured.
    dtos::DefrostProgram gentle;
    gentle.HeatHigh.Time = 1;
    gentle.HeatLow.EvapStopTemp.assign(2, 6);
    cabinet.WriteProgram("default", gentle);
    cabinet.Start();
    cabinet.Switch({Mode::Storage, "S1", -18, 80});
    ASSERT_TRUE(cabinet.RunUntil([&] { return cabinet.Data.T.Get() <= -18; }, 6h));
    cabinet.OpenForBusiness();

    Range room;
    Range ice;
    // Five days, and longer if a defrost is running then: its end has to be counted and its cycle
    // stored before the shutdown, or the count and the loaded history could differ below.
    for (int minute = 0; minute < 5 * 24 * 60 || cabinet.Data.DefrostActive.GetBool(); ++minute) {
        cabinet.Run(1min);
        room.Add(cabinet.Data.T.Get());
        ice.Add(cabinet.Data.IceBuildupScore.Get());
    }
    const std::size_t defrosts = cabinet.Events("active_defrost.end").size();
    EXPECT_THAT(defrosts, AllOf(Ge(4), Le(8)));
    EXPECT_LT(room.Highest, -7);
    EXPECT_THAT(ice.Highest, AllOf(Ge(25), Lt(70)));
    EXPECT_THAT(alarms(cabinet), IsEmpty());
    // A factor of exactly 1 would mean that the evaporator had learned nothing.
    EXPECT_THAT(factors(cabinet), Each(Ne(1)));
    EXPECT_TRUE(log.Has("Door impact analysis"));

    // The restarted cabinet is built from the first one, which has to be shut down by then. The
    // old object stays alive, as its last values are what the new one is compared with.
    cabinet.Shutdown();
    Bakery restarted(cabinet);
    restarted.Start();
    restarted.Run(2min);
    EXPECT_EQ(factors(restarted), factors(cabinet));
    EXPECT_NEAR(restarted.Data.IceBuildupScore.Get(), cabinet.Data.IceBuildupScore.Get(), 1);
    EXPECT_EQ(restarted.Control.DefrostExperience.Learned.LoadHistory(1).Entries.size(), defrosts);
}

TEST(Freezer, NoDefrostHeaterSoMuchAsFlickersUnderTheEmergencyStop) {
    Cabinet cabinet;
    cabinet.WriteProgram("S1", dtos::StorageProgram{.Type = "DC", .Defrost = adaptive});
    cabinet.Start(Cabinet::Climate::Held);
    cabinet.Wire({"EMERGENCY_STOP"});
    cabinet.Data.T.Set(-19);
    for (auto& evaporator : cabinet.Data.Evaporators) evaporator.Temp.Set(-20);
    cabinet.Switch({Mode::Storage, "S1", -18, 80});
    ASSERT_OK(cabinet.Control.Engine.Command("defrost.start"));

    const std::array heaters{&cabinet.Data.Evaporators[0].Heating, &cabinet.Data.Evaporators[1].Heating,
                             &cabinet.Data.DrainHeatSignal, &cabinet.Data.DripTrayHeatSignal};
    const auto allOn = [&] { return std::ranges::all_of(heaters, &switchboard::Value::GetBool); };
    // All four must be on first, or finding them off under the stop would prove nothing.
    ASSERT_TRUE(cabinet.RunUntil(allOn, 1min));

    // The input is inverted: 0 means that the stop is pressed, 1 that it is released.
    cabinet.Set("cur.emergency_stop", 0);
    // Cleared after the stop takes hold, so a mark found two minutes later betrays a heater that
    // was switched in between, even if it is off again.
    for (switchboard::Value* heater : heaters) heater->ClearDirty();
    cabinet.Run(2min);
    for (const switchboard::Value* heater : heaters) {
        EXPECT_FALSE(heater->GetBool() || heater->IsDirty()) << heater->HmiId();
    }

    cabinet.Set("cur.emergency_stop", 1);
    // Releasing the stop has to bring all four back without a second defrost.start.
    EXPECT_TRUE(cabinet.RunUntil(allOn, 1min));
}

}  // namespace
}  // namespace morva::sm::storage
