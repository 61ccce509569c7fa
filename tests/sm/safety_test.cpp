/*
 * Checks that safety conditions win over whatever a controller asks for. Greedy wants all the
 * listed outputs on, so one that is off was switched off by the layers between the controller and
 * the table. Safety stops the cabinet's own engine and runs a second one with Greedy on the same
 * context and devices; Off then lists the outputs that are at 0. The last two tests go without
 * Greedy: one hands its wishes straight to an OutputCommit, the other uses defrost heaters that
 * warm the room.
 */
#include <set>

#include "sm/cabinet_test.h"

namespace morva::testing {
namespace {

using Ids = std::set<std::string>;

Ids operator+(Ids a, const Ids& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const Ids defrostHeaters{"cur.eva_heat.1", "cur.eva_heat.2", "cur.drain_heat_signal", "cur.drip_tray_heat_signal"};
const Ids coldAir{"cur.cooling_on", "cur.fan_fixed_speed", "cur.fan_speed", "cur.dual_air_fan_speed"};
const Ids steam{"cur.steam_on", "cur.steam_external", "cur.yelt_steam_signal"};
const Ids slowHeaters{"cur.floor_heat", "cur.door_heat"};
// Has to stand below the four sets it is built from, because globals of one source file are
// initialized in the order of their definition. Off looks through this set and no other, so an
// output that is not listed here is not checked.
const Ids everything = defrostHeaters + coldAir + steam + slowHeaters +
                       Ids{"cur.heat_on",
                           "cur.sub_floor_heat",
                           "cur.uv_light",
                           "set.LIGHT",
                           "cur.sf_blast_fan",
                           "cur.sf_blast_fan_fixed_speed",
                           "cur.air_curtain_fan_speed",
                           "cur.switch_suction_line",
                           "cur.oven_on",
                           "cur.water_inlet",
                           "cur.water_drain",
                           "cur.yelt_emptying_valve",
                           "cur.external_alarm",
                           "cur.timer_expired"};

/// Wants every output on, whatever happens.
class Greedy final : public sm::StorageController {
public:
    Greedy(const sm::Context& context, sm::Devices& devices, const bool& broken)
        : data(context.Data), yelt(context), broken(broken) {
        // The light, the floor heater and the door frame heater get no wish in Visit; they come on
        // through these settings. The cooler's delay is 0 so that cooling returns without a long
        // wait, and the door's 60 s are what the 61 s of "door left open" go past.
        devices.Light.Config({.AlwaysOn = true});
        devices.Door.Config({.DelayStopCooler = 60});
        devices.Cooler.Config({.Delay = 0});
        devices.FloorHeater.Config(100);
        devices.DoorFrameHeater.Config(100);
        yelt.Config(std::make_shared<dtos::ProofingProgram>(dtos::ProofingProgram{.SteamSystems = {.Yelt = true}}));
        yelt.Reset();
    }

    void Visit(double dt, sm::Visitor& v) override {
        // Comes before the first wish, so that a broken visit adds none.
        utils::Assert(!broken, "the controller is broken");
        v.RequestCooling = v.RequestYeltSteam = v.Heat = v.UV = v.FanFixed = v.SubFloorHeat = v.SwitchSuctionLine =
            true;
        v.OvenOn = v.Steam = v.SteamWaterIn = v.SteamWaterOut = v.SteamExternal = v.ExternalAlarm = v.TimerExpired =
            true;
        v.FanRegulated = v.DualAirFanSpeed = v.BlastFan = v.AirCurtainFanSpeed = 50;
        yelt.Visit(dt, v);
        // Set after the generator's own visit, so that the wish for the valve stands whatever that
        // visit has decided.
        v.YeltEmptying = true;
        v.DefrostHeat = {.Evaporators = {true, true}, .Drain = true, .DripTray = true};
    }

    void Entering() override {}
    void Leaving() override {}
    void ReplaceConfig(const sm::Program&, const sm::Program&) override {}
    void ResetPID() override {}
    void Setpoints(double, double) override {}
    bool HasHumidityControl() const override { return false; }
    void LimitedDefrost() override {}
    void SuspendCooling(bool) override {}
    bool IsCoolingSuspended() const override { return false; }

private:
    switchboard::TheData& data;
    sm::devices::YeltSteam yelt;
    const bool& broken;
};

/// The real engine and devices under a greedy storage controller, in a room so cold that the door frame is heated.
struct Safety : CabinetTest {
    Safety() {
        Start(Climate::Held);
        // Two engines must not drive the same outputs, so the cabinet's own one stops before the
        // second starts.
        Control.Engine.Stop();
        Wire({"EMERGENCY_STOP", "FUSE_PHASE_FAULT_RELAY", "HIGH_PRESSURE_ALARM", "COMPRESSOR_SAFETY_CIRCUIT_OK",
              "YELT_STEAM_SIGNAL"});
        // At -20 °C the room is 6 degrees below this limit; the overheating case goes to -13, one
        // degree above it.
        ChangeAlarmSettings([](auto& settings) { settings.MaxRoomTemp = -14; });
        Data.T.Set(-20);
        Engine.Start(false);
        Set("set.MODE", 1);
        // The defrost heaters come on one at a time, so not everything is on after the first tick.
        Run(3s);
    }

    Ids Off() const {
        const auto values = Data.All();
        Ids off;
        for (const std::string& id : everything) {
            if (values.at(id).V == 0) off.insert(id);
        }
        return off;
    }

    // Stands before Engine, whose controllers hold a reference to it: members are destroyed in
    // reverse order, so it outlives them.
    bool Broken = false;
    sm::Callback Callback{State};
    sm::Engine Engine{Control.Context,
                      Dispatcher,
                      {Callback, Devices, Control.Indication, Control.Timers, Control.Simulation, Switchboard.Stats,
                       Clients.Sessions, State.Writer},
                      [this](const auto&) { return std::make_unique<Greedy>(Control.Context, Devices, Broken); }};
};

TEST_F(Safety, EachInputSwitchesOffExactlyItsOutputsAndLetsThemBackOn) {
    using Input = std::function<void(bool tripped)>;
    const auto value = [this](const char* id, double healthy, double tripped) -> Input {
        // Copies the id and the two values, because they are parameters of a call that has ended
        // by the time a case runs. Healthy is 1 for some inputs and 0 for others.
        return [=, this](bool trip) { Set(id, trip ? tripped : healthy); };
    };
    const Input deadSensor = [this](bool trip) { Control.Context.SetAlarm(Code::RoomTemperatureSensorFault, trip); };
    const Ids atTheDoor = coldAir + steam + Ids{"cur.heat_on", "cur.uv_light"};

    const struct {
        const char* Name;
        Input Trip;
        // How long the input lasts before the outputs are compared; with 0 s, what Set itself
        // brings about has to be enough.
        platform::Duration After;
        Ids Off;
    } cases[] = {
        {"emergency stop", value("cur.emergency_stop", 1, 0), 0s, everything},
        {"door", value("cur.door_switch", 1, 0), 0s, atTheDoor},
        {"door left open", value("cur.door_switch", 1, 0), 61s,
         atTheDoor + slowHeaters + defrostHeaters + Ids{"cur.water_inlet", "cur.water_drain", "cur.external_alarm"}},
        {"overheating", value("cur.T", -20, -13), 1200ms,
         defrostHeaters + steam + slowHeaters + Ids{"cur.heat_on", "cur.sub_floor_heat"}},
        {"phase fault", value("cur.phase_fault", 1, 0), 1200ms, {"cur.yelt_steam_signal"}},
        {"dead sensor", deadSensor, 100ms, {"cur.heat_on", "cur.cooling_on"}},
        {"high pressure", value("cur.high_press", 0, 1), 0s, {"cur.cooling_on"}},
        {"compressor safety circuit", value("cur.compressor_safety_circuit_ok", 0, 1), 0s, {"cur.cooling_on"}},
        {"a controller that throws", [this](bool trip) { Broken = trip; }, 100ms, everything},
    };
    ASSERT_EQ(Off(), Ids{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Trip(true);
        Run(c.After);
        // Compares whole sets: an output that goes off without need fails the case just like one
        // that stays on.
        EXPECT_EQ(Off(), c.Off);
        c.Trip(false);
        Run(3s);
        // The light is put back by hand, since the next check wants all outputs on before another
        // case begins.
        Set("set.LIGHT", 1);
        ASSERT_EQ(Off(), Ids{});
    }
}

TEST_F(Safety, TheEmergencyStopIsShownForAsLongAsItIsPressed) {
    Set("cur.emergency_stop", 0);
    Run(4s);
    EXPECT_TRUE(HasPrompt("prompts.emergency_stop"));
    EXPECT_EQ(Log.Count("Emergency stop is active"), 1);
    Set("cur.emergency_stop", 1);
    EXPECT_FALSE(HasPrompt("prompts.emergency_stop"));
}

TEST_F(Safety, AStoppedEngineLeavesNothingOn) {
    Engine.Stop();
    Run(1s);
    EXPECT_EQ(Off(), everything);
    EXPECT_EQ(Control.Context.Mode(), Mode::Off);
}

using Commit = CabinetTest;

TEST_F(Commit, AHeaterWishUnderASafetyLayerNeverReachesTheTable) {
    Start(Climate::Held);
    Control.Engine.Stop();
    Data.Setpoints.Mode.Set(switchboard::ModeStorage);
    sm::OutputCommit commit(Control.Context, Devices.Steampot, Data.TakeOutputWriter());
    std::vector<switchboard::Value*> heaters{&Data.DrainHeatSignal, &Data.DripTrayHeatSignal};
    for (auto& evaporator : Data.FittedEvaporators()) heaters.push_back(&evaporator.Heating);
    ASSERT_EQ(heaters.size(), 4);
    const auto on = [&] { return std::ranges::count_if(heaters, &switchboard::Value::GetBool); };

    sm::Visitor defrosting{.RunFreezer = true, .DefrostActive = true};
    defrosting.DefrostHeat = {.Evaporators = {true, true}, .Drain = true, .DripTray = true};
    const auto heatUp = [&] {
        for (int tick = 0; tick < 30 && on() < 4; ++tick) {
            const std::ptrdiff_t was = on();
            commit.Commit(defrosting, 0.1);
            ASSERT_LE(on(), was + 1) << "one at a time";
        }
        ASSERT_EQ(on(), 4);
    };
    for (const auto layer : {&sm::Visitor::EmergencyStop, &sm::Visitor::RoomOverheating}) {
        heatUp();
        sm::Visitor tripped = defrosting;
        tripped.*layer = true;
        commit.Commit(tripped, 0.1);
        // The commit that switched the heaters off has marked them as changed. With the marks
        // cleared, a heater that is switched on in one of the 30 commits that follow still shows,
        // even if it is off again at the end.
        for (switchboard::Value* heater : heaters) heater->ClearDirty();
        // Also when a new phase would begin again one heater after another.
        for (int tick = 0; tick < 30; ++tick) {
            tripped.DefrostHeat.Restart = tick % 10 == 0;
            commit.Commit(tripped, 0.1);
        }
        for (const switchboard::Value* heater : heaters) {
            EXPECT_FALSE(heater->GetBool() || heater->IsDirty()) << heater->HmiId();
        }
        EXPECT_TRUE(Data.DefrostActive.GetBool());
    }
    heatUp();
}

using RoomHeat = CabinetTest;

TEST_F(RoomHeat, DefrostHeatersThatHeatTheRoomGoOffWhenNobodyDrivesThemAnyMore) {
    Start(Climate::Held);
    Wire({"EVAPORATOR_HEAT.1", "EVAPORATOR_HEAT.2"}, true);
    Switch({Mode::Proofing, "P1", 32, 20});
    const auto heaters = [this] { return Data.Evaporators[0].Heating.Get() + Data.Evaporators[1].Heating.Get(); };
    ASSERT_TRUE(RunUntil([&] { return heaters() > 0; }, 200s));
    EXPECT_EQ(heaters(), 1) << "they come on one at a time";

    const auto count = [this](int evaporators) {
        Configure([=](auto& general) { general.General.EvaporatorCount = evaporators; });
    };
    // With true, each cause takes away the reason for heating the room, and with false it gives it
    // back: a defrost whose status is present, the setting turned off, the second evaporator no
    // longer fitted.
    const std::function<void(bool)> causes[] = {
        [&](bool on) {
            on ? Clients.Objects.DefrostStatus.Set(dtos::DefrostStatus{}) : Clients.Objects.DefrostStatus.Clear();
        },
        [&](bool on) { Data.EvapHeatAsRoomAirHeat.SetBool(!on); },
        [&](bool on) { count(on ? 1 : 2); },
    };
    for (const auto& cause : causes) {
        // From the second cause on, this also shows that the heaters return once the cause before
        // is gone.
        ASSERT_TRUE(RunUntil([&] { return heaters() == 2; }, 200s));
        cause(true);
        Tick();
        // The second heater is the one to look at, because with a count of 1 the first is still
        // fitted.
        EXPECT_EQ(Data.Evaporators[1].Heating.Get(), 0) << &cause - causes;
        cause(false);
    }
}

}  // namespace
}  // namespace morva::testing
