#include "sm/cabinet_test.h"

namespace morva::testing {
namespace {

/// An indication of its own on the cabinet's door and light, whose buzzer can be heard.
struct Indication : CabinetTest {
    Indication() {
        Start(Climate::Held);
        Set("set.MODE", NoControllerMode);
    }

    /// The patterns that are sent while that time passes, and since the last call.
    std::string Heard(platform::Duration duration = 100ms) {
        Watch(duration, [this] { Signals.Visit(0.1); });
        return std::exchange(Patterns, "");
    }

    std::string Patterns;
    sm::indication::Controller Signals{Control.Context, Devices,
                                       [this](int pattern) { Patterns += std::to_string(pattern); }};
};

TEST_F(Indication, AnAlarmTakesOverForTenMinutesAndTheDoorEndsTheCallForTheBaker) {
    Signals.TimerCompleted(true);
    EXPECT_EQ(Heard(1min), "3");
    Signals.AutoProgramDone(dtos::Indication::Beeper);
    EXPECT_EQ(Heard(1min), "4");
    Alarms.Set(Code::HighPressure);
    EXPECT_EQ(Heard(599s), "2");
    EXPECT_EQ(Heard(2s), "4");

    Data.DoorClosed.Set(0);
    EXPECT_EQ(Heard(), "3");
    Signals.TimerCompleted(false);
    EXPECT_EQ(Heard(), "0");
}

TEST_F(Indication, ACallThatOnlyBlinksIsSilentAlsoAfterAnAlarm) {
    Signals.AutoProgramDone(dtos::Indication::BlinkLight);
    EXPECT_EQ(Heard(), "");
    EXPECT_NEAR(SecondsOn(Data.Setpoints.Lights, 40s), 20, 0.5);

    Alarms.Set(Code::HighPressure);
    EXPECT_EQ(Heard(), "2");
    Alarms.AckAll();
    EXPECT_EQ(Heard(), "0");
}

TEST_F(Indication, ADoorLeftOpenBeepsForThreeSecondsInTen) {
    Devices.Door.Config({.BeepAfter = 30});
    Data.DoorClosed.Set(0);
    EXPECT_EQ(Heard(29s), "");
    EXPECT_EQ(Heard(23s), "40404");
    Data.DoorClosed.Set(1);
    EXPECT_EQ(Heard(1min), "0");
}

}  // namespace
}  // namespace morva::testing
