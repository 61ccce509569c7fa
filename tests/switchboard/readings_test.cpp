/*
 * Tests how raw module readings become cabinet values and alarms. Each test hands changes to
 * Process with a table of mappings, then looks at the data and the alarm store; running the rig's
 * clock lets contact delays and posted alarm work take effect.
 */
#include "switchboard/readings.h"

#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using Kind = quodra::Change::Kind;
constexpr auto sensorFault = sm::alarm::Code::RoomTemperatureSensorFault;
// Channel n is bit n-1 of the contact word: channel 1 is the door, channel 3 the phase relay. A
// set bit means closed.
constexpr std::uint16_t doorBit = 0b001;
constexpr std::uint16_t phaseBit = 0b100;

struct Readings : Test {
    Readings() {
        rig.Start();
        data.DefaultUnmapped(mappings);
        data.WriteStartValues();
        data.SetValid(true);
    }

    void contacts(std::uint16_t word) { readings.Process("1.1", mappings, {.Type = Kind::DI, .RawV = word}); }
    // Tenths of a degree with an offset of 50: raw 715 gives 21.5, raw 0 gives -50.
    void roomProbe(std::uint16_t raw) { readings.Process("1.1", mappings, {Kind::PT, 1, raw * 0.1 - 50, raw}); }
    // Throws for an id that is not in the data, so a misspelt one fails the test.
    double shown(const std::string& id) const { return data.All().at(id).V; }

    const std::vector<dtos::EquipmentMapping> mappings{
        {.Type = "DI", .Id = "DOOR_SWITCH", .Num = 1},
        {.Type = "DI", .Id = "FUSE_PHASE_FAULT_RELAY", .Num = 3},
        {.Type = "PT", .Id = "ROOM_TEMPERATURE", .Num = 1},
        {.Type = "PT", .Id = "SF_PROBE", .Num = 2},
        {.Type = "AI", .Id = "NO_SUCH_THING", .Num = 1},
        {.Type = "AI", .Id = "HYGROMETER", .Num = 1, .Scaling = dtos::Scaling{{0, 1000}, {0, 100}}},
    };
    LogCapture log;
    StateRig rig;
    sm::alarm::Store& alarms = rig.State.Alarms;
    switchboard::TheData data;
    // Declared after the rig, the data and the alarms it is built from, since members are
    // initialised in this order.
    switchboard::Readings readings{rig.Dispatcher, data, alarms};
};

TEST_F(Readings, ReachTheValueOfTheirOwnChannelWithTheirRawFormsBesideIt) {
    roomProbe(715);
    // The scaling maps 0..1000 to 0..100, so 755 becomes 75.5 and the raw 800 becomes 80.
    readings.Process("1.1", mappings, {Kind::AI, 1, 755, 800, 800});
    EXPECT_EQ(data.T.Get(), 21.5);
    // The probe on channel 2 is untouched by a reading for channel 1.
    EXPECT_EQ(data.SF.Probe.Get(), switchboard::NoValue);
    EXPECT_EQ(data.HReal.Get(), 75.5);
    EXPECT_EQ(data.H.Get(), 0);
    EXPECT_EQ(shown("cur.H_raw"), 800);
    EXPECT_EQ(shown("cur.H_nf"), 80);
    EXPECT_TRUE(log.Has("No target found for NO_SUCH_THING"));
}

TEST_F(Readings, AChannelNamedAfterAnOutputSwitchesNothing) {
    const std::vector<dtos::EquipmentMapping> wired{{.Type = "DI", .Id = "COOLING_PUMP_DOWN_SIGNAL", .Num = 1},
                                                    {.Type = "AI", .Id = "AIR_HEATING_ELEMENTS", .Num = 1}};
    readings.Process("1.1", wired, {.Type = Kind::DI, .RawV = doorBit});
    readings.Process("1.1", wired, {Kind::AI, 1, 1, 1000, 1000});
    EXPECT_FALSE(data.CoolingOn.GetBool());
    EXPECT_FALSE(data.HeatOn.GetBool());
    // One line for each channel: a name that exists only as an output counts as no target.
    EXPECT_EQ(log.Count("No target found for"), 2);
}

TEST_F(Readings, ASafetyContactMustStayOpenForFifteenSecondsButTheDoorNeedNot) {
    // Both contacts open. The door shows it at once, the phase relay only starts its delay.
    contacts(0);
    EXPECT_FALSE(data.DoorClosed.GetBool());
    rig.Run(10s);
    // Closing after 10 seconds cancels the delay; otherwise it would run out 5 seconds into the
    // next wait.
    contacts(phaseBit);
    rig.Run(10s);
    EXPECT_TRUE(data.PhaseFaultRelay.GetBool());

    contacts(0);
    rig.Run(14s);
    // Another word with the phase contact still open does not restart the delay: 14s and 1s make
    // the 15.
    contacts(doorBit);
    EXPECT_TRUE(data.PhaseFaultRelay.GetBool());
    rig.Run(1s);
    EXPECT_FALSE(data.PhaseFaultRelay.GetBool());
    // Closing needs no delay.
    contacts(phaseBit);
    EXPECT_TRUE(data.PhaseFaultRelay.GetBool());
}

TEST_F(Readings, AContactThatIsUnwiredWhileItsDelayRunsStaysHealthy) {
    contacts(0);
    // Unmaps every channel while the delay is running; the minute that follows is well past the 15
    // seconds, yet the relay must not drop.
    data.DefaultUnmapped({});
    rig.Run(1min);
    EXPECT_TRUE(data.PhaseFaultRelay.GetBool());
}

TEST_F(Readings, ADeadRoomSensorsAlarmCannotBeAcknowledgedAway) {
    // The two ends of the range, -50 and 150 degrees, both count as a dead sensor.
    for (const std::uint16_t dead : {0, 2000}) {
        roomProbe(dead);
        EXPECT_TRUE(alarms.Has(sensorFault));
        // Without a duration, Run only carries out pending work, and the clock stays put.
        rig.Run();
        alarms.AckAll();
        rig.Run();
        EXPECT_TRUE(alarms.Has(sensorFault));

        roomProbe(1234);
        EXPECT_FALSE(alarms.Has(sensorFault));
        // Once the sensor is back the alarm is no longer present, and acknowledging it removes it
        // from the active ones.
        alarms.AckAll();
        rig.Run();
        EXPECT_EQ(alarms.NumActive(), 0);
    }
}

TEST_F(Readings, OnlyTheDoorIsRealDuringASimulation) {
    data.Simulate.Set(1);
    // A dead sensor's raw value, which outside a simulation would raise the alarm.
    roomProbe(2000);
    // Opens both the door and the phase contact and sets a bit that has no mapping.
    contacts(0b010);
    rig.Run(1min);
    EXPECT_FALSE(data.DoorClosed.GetBool());
    EXPECT_TRUE(data.PhaseFaultRelay.GetBool());
    // The word shown is put together from the values in force: the door's bit is 0, the phase bit
    // stays 1, and the unmapped bit is left out.
    EXPECT_EQ(shown("cur.DI_1.1_raw"), phaseBit);
    EXPECT_EQ(data.T.Get(), 0);
    EXPECT_FALSE(alarms.Has(sensorFault));
}

}  // namespace
}  // namespace morva::testing
