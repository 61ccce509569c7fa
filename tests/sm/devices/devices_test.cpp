/*
 * Drives single devices of a whole cabinet and checks what they do over time, mostly by counting
 * the seconds an output is on. The fixture holds the climate and chooses a mode without a
 * controller, so that the tests themselves ask for cooling and set temperatures. Requests and
 * inputs go in through the devices and the data, and time passes in ticks.
 */
#include "sm/cabinet_test.h"
#include "sm/devices/fans.h"

namespace morva::testing {
namespace {

struct Device : CabinetTest {
    Device() {
        Start(Climate::Held);
        Set("set.MODE", NoControllerMode);
    }

    // The tick lets the request reach the compressor, so that Cool(true) followed by Cool(false)
    // really starts it.
    void Cool(bool on) {
        Devices.Cooler.SetForceCooling(on);
        Tick();
    }
    bool Lit() const { return Data.Setpoints.Lights.GetBool(); }
};

TEST_F(Device, TheCompressorKeepsItsMinimumRunTimeAndItsDistanceBetweenStarts) {
    Devices.Cooler.Config({.Delay = 240, .MinTime = 2});
    const std::int64_t started = Clock.Unix();
    Cool(true);
    Cool(false);
    EXPECT_TRUE(Data.CoolingInMinTime.GetBool());
    // The request is already withdrawn, but the minimum time of 2 minutes keeps it running.
    EXPECT_NEAR(SecondsOn(Data.CoolingOn, 200s), 120, 0.3);

    Cool(true);
    EXPECT_NEAR(Data.CoolingPause.Get(), static_cast<double>(started + 240), 1);
    // 200 seconds after the first start, 40 of the 240 are left to wait, so it runs for the last
    // 20 of these 60.
    EXPECT_NEAR(SecondsOn(Data.CoolingOn, 60s), 20, 0.5);
    EXPECT_EQ(Data.CoolingPause.Get(), 0);
}

TEST_F(Device, AResetEndsForcedCoolingButNotThatWhichIsAskedForAfterIt) {
    Cool(true);
    Devices.Reset("test");
    Tick();
    EXPECT_FALSE(Data.CoolingOn.GetBool());

    // No tick comes between the reset and the new request, and the request must still win.
    Devices.Reset("test");
    Cool(true);
    EXPECT_TRUE(Data.CoolingOn.GetBool());
}

TEST_F(Device, AFreezerStartsInPulsesUntilItsEvaporatorsAreCold) {
    Devices.Cooler.Config({.MinTime = 2, .SafeStartDutyCycle = 30, .IsDC = true});
    Data.Evaporators[0].Temp.Set(12);
    Cool(true);
    // A duty cycle of 30 percent gives 30 seconds in 100; the minimum time does not stretch the
    // pulses. At 12 °C the evaporator still counts as warm, at 10 no longer.
    EXPECT_NEAR(SecondsOn(Data.CoolingOn, 100s), 30, 1);
    Data.Evaporators[0].Temp.Set(10);
    EXPECT_EQ(SecondsOn(Data.CoolingOn, 100s), 100);
}

TEST_F(Device, CoolingThatDoesNotBringTheRoomDownIsAnAlarmUnlessTheDoorExplainsIt) {
    ChangeAlarmSettings([](auto& settings) { settings.CoolingFailure = {.Duration = 600, .DeltaTemp = 1}; });
    Devices.Cooler.Config({.Delay = 0});
    Data.EffectiveTSet.Set(0);
    Cool(true);
    Run(11min);
    // Using the door after 11 minutes puts the alarm off: it is absent after 22 minutes of
    // cooling, and there 13 minutes after the door.
    OpenAndCloseDoor();
    Run(11min);
    EXPECT_FALSE(Alarms.Has(Code::CoolingFailure));
    Run(2min);
    EXPECT_TRUE(Alarms.Has(Code::CoolingFailure));

    Run(6min);
    // The held climate does not cool by itself, so the drop that ends the alarm is made here.
    Data.T.Set(19);
    Run(4min);
    EXPECT_FALSE(Alarms.Has(Code::CoolingFailure));
}

TEST_F(Device, ADoorLeftOpenWarnsThenAlarmsExceptInStandby) {
    Set("cur.door_switch", 0);
    Run(119s);
    EXPECT_FALSE(HasPrompt("prompts.door_warning"));
    Run(2s);
    EXPECT_TRUE(HasPrompt("prompts.door_warning"));
    Run(3min);
    EXPECT_TRUE(Alarms.Has(Code::DoorIsOpen));
    Set("cur.door_switch", 1);
    EXPECT_FALSE(HasPrompt("prompts.door_warning"));
    EXPECT_EQ(Alarms.NumActive(), 0);

    // In this mode even ten minutes with the door open bring neither prompt nor alarm.
    Set("set.MODE", 4);
    Set("cur.door_switch", 0);
    Run(10min);
    EXPECT_THAT(Clients.Prompts.Pending(), IsEmpty());
    EXPECT_EQ(Alarms.NumActive(), 0);
}

TEST_F(Device, TheLightFollowsDoorSwitchAndPresenceAndComesBackAfterBlinking) {
    Devices.Light.Config({.OnTime = 60});
    OpenAndCloseDoor();
    EXPECT_NEAR(SecondsOn(Data.Setpoints.Lights, 90s), 60, 0.3);
    OpenAndCloseDoor();
    // Switching off by hand beats the 60 seconds that the door has just started.
    Set("set.LIGHT", 0);
    EXPECT_EQ(SecondsOn(Data.Setpoints.Lights, 90s), 0);

    Set("cur.pir_sensor", 1);
    EXPECT_TRUE(Lit());
    Set("cur.pir_sensor", 0);
    EXPECT_FALSE(Lit());

    Set("set.LIGHT", 1);
    Devices.Light.Blink(true);
    // After 41 seconds the blinking is in a dark half, so the light seen afterwards has been put
    // back, not merely left on.
    EXPECT_NEAR(SecondsOn(Data.Setpoints.Lights, 41s), 20, 0.5);
    ASSERT_FALSE(Lit());
    Devices.Light.Blink(false);
    EXPECT_EQ(SecondsOn(Data.Setpoints.Lights, 90s), 90);
}

TEST_F(Device, TheSlowHeatersAreOnForTheirShare) {
    Devices.FloorHeater.Config(50);
    EXPECT_NEAR(SecondsOn(Data.FloorHeatOn, 300s), 150, 0.3);
    // The boost raises the share from 50 to 75 percent, 225 seconds of 300.
    Set("set.heat_boost", 1);
    EXPECT_NEAR(SecondsOn(Data.FloorHeatOn, 300s), 225, 0.3);

    Devices.DoorFrameHeater.Config(50);
    // The colder the room, the nearer to the configured 50 percent: nothing at 2 °C, a quarter of
    // the time at -6, and the full half at -30.
    for (const auto& [temp, seconds] : {std::pair{2, 0}, {-6, 150}, {-30, 300}}) {
        Data.T.Set(temp);
        EXPECT_NEAR(SecondsOn(Data.DoorFrameHeatOn, 600s), seconds, 0.3) << temp;
    }
}

TEST_F(Device, TheAirCurtainFollowsTheDoorAndRestsWhileADefrostHeats) {
    const sm::devices::AirCurtain curtain(Control.Context);
    const auto speed = [&] {
        sm::Visitor visitor;
        curtain.Visit(visitor);
        return visitor.AirCurtainFanSpeed;
    };
    EXPECT_EQ(speed(), 25);
    Data.DoorClosed.Set(0);
    Clients.Objects.DefrostStatus.Set(dtos::DefrostStatus{.Phase = 1});
    EXPECT_EQ(speed(), 100);
    // The second phase stops the fan although the door is still open.
    Clients.Objects.DefrostStatus.Set(dtos::DefrostStatus{.Phase = 2});
    EXPECT_EQ(speed(), 0);
}

TEST_F(Device, OverheatingEndsFiveDegreesLowerAndNotOnADeadSensorsWord) {
    const auto overheatedAt = [this](double temp) {
        Data.T.Set(temp);
        Run(1200ms);
        return Alarms.Has(Code::RoomOverheating);
    };
    // The alarm comes above 45 °C and goes at 40; at 41 it stays.
    EXPECT_FALSE(overheatedAt(45));
    EXPECT_TRUE(overheatedAt(46));
    EXPECT_TRUE(overheatedAt(41));
    // With the sensor at fault, a reading of 0 must not end the alarm.
    Alarms.Set(Code::RoomTemperatureSensorFault);
    EXPECT_TRUE(overheatedAt(0));
    Alarms.Clear(Code::RoomTemperatureSensorFault);
    EXPECT_FALSE(overheatedAt(40));
}

TEST_F(Device, AnAuxiliaryAlarmNeedsAllItsInputsForItsDelay) {
    ChangeAlarmSettings([](auto& settings) {
        // Index 1 raises AUXAlarm2. The inputs must read 1 and 0 together for 5 seconds, and the
        // one that does not exist does not hold the alarm back.
        settings.AuxAlarms[1] = {
            "Flour silo", 5, {{{"AUX_INPUT_1", "NO"}, {"AUX_INPUT_2", "NC"}, {"NO_SUCH_INPUT", "NO"}}}};
    });
    Run(10s);
    Set("cur.aux_input_1", 1);
    Run(3s);
    EXPECT_EQ(Alarms.NumActive(), 0);
    Run(3s);
    ASSERT_TRUE(Alarms.Has(Code::AUXAlarm2));
    EXPECT_EQ(Alarms.Active()[0].Text, "Flour silo");
    // One input out of its state ends the alarm without the delay.
    Set("cur.aux_input_2", 1);
    Run(1200ms);
    EXPECT_FALSE(Alarms.Has(Code::AUXAlarm2));
}

}  // namespace
}  // namespace morva::testing
