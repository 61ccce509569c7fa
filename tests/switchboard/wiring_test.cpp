/*
 * Tests the path between the value table and the Modbus modules, in both directions, over a
 * scripted line with two modules. Each test starts with both modules polled and valid, then
 * changes outputs, registers, mappings or the bus list and waits for the effect in the registers,
 * the table, the module info or the alarms. The bus thread runs in real time while the clock and
 * the dispatcher move only when the test runs them, so most checks wait with until or becomes
 * instead of looking once. Where no wrong write may occur, the recorded writes are compared, not
 * just the final register.
 */
#include "rig.h"
#include "support/modbus/quodra_registers.h"

namespace morva::testing {
namespace {

constexpr auto busAlarm = sm::alarm::Code::DatabusErrorQuodra;
// Each relay is the bit of its output number: Num 1 is bit 0, Num 2 bit 1 and Num 3 bit 2.
constexpr int heatRelay = 0b001;
constexpr int coolRelay = 0b010;
constexpr int lightRelay = 0b100;

/// The bus runs on its real thread, and the test moves the clock until it sees what it waits for.
struct Wiring : Test {
    Wiring() {
        for (const int slave : {1, 2}) line.Set(slave, reg::Version, 73);
        // A raw 540 is read as 4 degrees, which the wait below uses as the sign that a reading has
        // reached the table.
        line.Set(1, reg::PT1, 540);
        line.Set(1, reg::DI, 1);
        rig.Start();
        rig.Wire(mappings);
        // The rig starts unplugged, so the line opens only with the bus list that follows, when
        // registers and mappings are already in place.
        line.SetPluggedIn(true);
        useBuses({{"quodra", 2, 19200}});
        EXPECT_TRUE(until([&] { return data.T.Get() == 4 && info("1.1").DataValid && info("1.2").DataValid; }));
    }

    void useBuses(std::vector<dtos::BusDevice> buses) {
        utils::Must(rig.State.Files.Save(dtos::IOBusDevices{std::move(buses)}));
        wiring.ReinitDevices();
        rig.Run();
    }

    // The clock moves 5 ms per attempt, which also delivers what the bus thread has posted before
    // the condition is looked at.
    bool until(const std::function<bool()>& done) {
        return Eventually([&] {
            rig.Run(5ms);
            return done();
        });
    }

    bool becomes(int address, int value, int slave = 1) {
        return until([&] { return line.Get(slave, address) == value; });
    }

    /// Whatever the first module had been told to write has been written after this.
    void settle() {
        const int polls = line.Reads(1, reg::PT1);
        // Waits for four more reads, so that a poll already under way at the call is not enough. A
        // failed ASSERT here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(until([&] { return line.Reads(1, reg::PT1) > polls + 3; }));
    }

    dtos::QuodraInfoItem info(const std::string& addr) const {
        // An address that is not listed gives a default item, so conditions can read its fields
        // before anything has been published.
        const auto* all = rig.Clients.Objects.QuodraInfo.Get<dtos::QuodraInfo_v2>();
        return all && all->Items.contains(addr) ? all->Items.at(addr) : dtos::QuodraInfoItem{};
    }

    // Not const: tests change the list and pass it to Wire again.
    std::vector<dtos::EquipmentMapping> mappings{
        {.Type = "DO", .Id = "AIR_HEATING_ELEMENTS", .Addr = "1.1", .Num = 1},
        {.Type = "DO", .Id = "COOLING_PUMP_DOWN_SIGNAL", .Addr = "1.1", .Num = 2},
        {.Type = "DO", .Id = "ROOM_LIGHT", .Addr = "1.1", .Num = 3},
        {.Type = "PT", .Id = "ROOM_TEMPERATURE", .Addr = "1.1", .Num = 1},
        {.Type = "DI", .Id = "EMERGENCY_STOP", .Addr = "1.1", .Num = 1},
        {.Type = "AO", .Id = "FAN_REGULATED", .Addr = "1.2", .Num = 2},
    };
    LogCapture log;
    SwitchboardRig rig;
    ScriptedLine& line = rig.Line;
    switchboard::TheData& data = rig.Data;
    switchboard::Wiring& wiring = rig.Board.Buses;
};

TEST_F(Wiring, OutputsReachTheirOwnModuleAndItsStatusComesBack) {
    EXPECT_TRUE(data.Valid());
    rig.Outputs.Set(data.HeatOn, 1);
    rig.Outputs.Set(data.FanRegulated, 40);
    EXPECT_TRUE(becomes(reg::DO, heatRelay));
    // The register holds twice the percentage, 80 for 40. The same register of module 1 must stay
    // 0, as the fan is mapped to 1.2.
    EXPECT_TRUE(becomes(reg::AO2, 80, 2));
    EXPECT_EQ(line.Get(1, reg::AO2), 0);
    EXPECT_EQ(line.Get(1, reg::InputsUsed), 0x8003);
    EXPECT_EQ(data.All().at("cur.fan_speed_raw").V, 40);
    EXPECT_EQ(info("1.2").Ambient, std::nullopt);

    // The state sits in the top three bits of the input register, hence the shift by 13. The
    // ambient 800 reads as 30 and the 540 above as 4; both fit tenths of a degree counted from
    // -50.
    line.Set(2, reg::DI, 5 << 13);
    line.Set(2, reg::Ambient, 800);
    EXPECT_TRUE(until([&] { return info("1.2").State == 5 && info("1.2").Ambient == 30; }));
    EXPECT_EQ(info("1.2").Version, 7.3F);
}

TEST_F(Wiring, AHeaterGoesOffEvenIfTheHubDropsThatEvent) {
    rig.Outputs.Set(data.HeatOn, 1);
    ASSERT_TRUE(becomes(reg::DO, heatRelay));
    // Nothing runs the dispatcher during these 200 changes, so they fill the subscriber's queue
    // and the heater's event is dropped, as the log check confirms. The relay must go off all the
    // same, so it may not depend on that event alone.
    for (int i = 1; i <= 200; ++i) data.CPUTemp.Set(i);
    rig.Outputs.Set(data.HeatOn, 0);
    ASSERT_TRUE(log.Has("dropped value {cur.heat_on"));
    EXPECT_TRUE(becomes(reg::DO, 0));
}

TEST_F(Wiring, NeitherAnEquipmentSaveNorANewBaudRateBlipsTheCompressor) {
    rig.Outputs.Set(data.CoolingOn, 1);
    rig.Outputs.Set(data.HeatOn, 1);
    ASSERT_TRUE(becomes(reg::DO, coolRelay | heatRelay));
    // Discards the writes so far; the last check then sees only those made by the two changes
    // below.
    line.TakeWrites(1, reg::DO);

    // Moves the heater from relay 1 to relay 4, bit 3.
    mappings.front().Num = 4;
    rig.Wire(mappings);
    EXPECT_TRUE(becomes(reg::DO, coolRelay | 0b1000));
    useBuses({{"quodra", 2, 9600}});
    EXPECT_EQ(line.Openings().back().BaudRate, 9600);
    settle();
    // At least one write for the new mapping and one for the reopened line, each with the cooling
    // relay on. A single write of 0 in between would fail this, even if corrected at once.
    EXPECT_THAT(line.TakeWrites(1, reg::DO), AllOf(SizeIs(Ge(2U)), Each(coolRelay | 0b1000)));
}

TEST_F(Wiring, ANewRoleOrLineFormatReopensTheBus) {
    const std::size_t opened = line.Openings().size();
    useBuses({{"co2-sensor", 0, 9600, "8N1"}});
    EXPECT_TRUE(log.Has("Quodra 1.1 is not used anymore"));
    EXPECT_TRUE(log.Has("CO2 sensor bus 1 (/dev/ttySC0) connected"));
    EXPECT_EQ(Verdict(wiring.SetOutputOverride("1.1", 0)), "invalid Quodra device");

    useBuses({{"co2-sensor", 0, 9600, "8E1"}});
    // One opening for the new role and one for the parity. Saving the same entry again must add
    // none.
    ASSERT_THAT(line.Openings(), SizeIs(opened + 2));
    EXPECT_EQ(line.Openings().back().Parity, serial::Parity::Even);
    useBuses({{"co2-sensor", 0, 9600, "8E1"}});
    EXPECT_THAT(line.Openings(), SizeIs(opened + 2));
}

TEST_F(Wiring, AMappingThatCannotWorkCostsOnlyItself) {
    rig.Outputs.Set(data.CoolingOn, 1);
    // Put in front of the good mappings, so giving up at the first bad one would lose the cooling
    // relay too.
    mappings.insert(
        mappings.begin(),
        {{.Type = "DO", .Id = "UV_LIGHT", .Addr = "1.1", .Num = 17},
         {.Type = "PT", .Id = "SF_PROBE", .Addr = "1.1", .Num = 1, .Scaling = dtos::Scaling{{1, 1}, {0, 9}}}});
    const double probe = data.SF.Probe.Get();
    rig.Wire(mappings);
    settle();
    EXPECT_EQ(line.Get(1, reg::DO), coolRelay);
    EXPECT_EQ(data.SF.Probe.Get(), probe);
    EXPECT_TRUE(log.Has("[quodra] Invalid DO number: skipping UV_LIGHT on 1.1"));
}

TEST_F(Wiring, ASimulationSwitchesNothingButTheLightWhateverHappens) {
    rig.Outputs.Set(data.CoolingOn, 1);
    ASSERT_TRUE(becomes(reg::DO, coolRelay));
    data.Simulate.Set(1);
    // The heater is switched on in the table but its relay stays off; only the light's output
    // still reaches the module.
    rig.Outputs.Set(data.HeatOn, 1);
    data.Setpoints.Lights.Set(1);
    ASSERT_TRUE(becomes(reg::DO, lightRelay));
    line.TakeWrites(1, reg::DO);

    rig.Wire(mappings);
    // A new mapping and a module that returns after silence both cause outputs to be written
    // again, the moments at which a real output could slip through.
    line.SetSilent(1, true);
    ASSERT_TRUE(until([&] { return !info("1.1").DataValid; }));
    line.SetSilent(1, false);
    ASSERT_TRUE(until([&] { return info("1.1").DataValid; }));
    // Each also holds for an empty list, so the list must be shown to contain writes.
    EXPECT_THAT(line.TakeWrites(1, reg::DO), AllOf(Not(IsEmpty()), Each(lightRelay)));
}

TEST_F(Wiring, WhatHappenedDuringASimulationIsSeenWhenItEnds) {
    data.Simulate.Set(1);
    data.T.Set(35);
    rig.Outputs.Set(data.CoolingOn, 1);
    line.Set(1, reg::DI, 0);
    line.SetSilent(2, true);
    ASSERT_TRUE(until([&] { return !info("1.2").DataValid; }));
    // Gives the changed input time to be polled; otherwise the two checks below could pass merely
    // because nothing had been read yet.
    settle();
    EXPECT_TRUE(data.EmergencyStop.GetBool());
    EXPECT_FALSE(rig.State.Alarms.Has(busAlarm));

    data.Simulate.Set(0);
    // The temperature register has held 540 throughout, so its reading must be delivered again
    // although it did not change.
    EXPECT_TRUE(until([&] { return data.T.Get() == 4 && !data.EmergencyStop.GetBool(); }));
    EXPECT_TRUE(becomes(reg::DO, coolRelay));
    EXPECT_TRUE(rig.State.Alarms.Has(busAlarm));
}

TEST_F(Wiring, TheAlarmEndsWhenTheSilentModuleIsTakenOffTheList) {
    line.SetSilent(2, true);
    ASSERT_TRUE(until([&] { return rig.State.Alarms.Has(busAlarm); }));
    EXPECT_TRUE(data.CommsError.GetBool());
    // One silent module raises the alarm, but the table stays valid.
    EXPECT_TRUE(data.Valid());

    useBuses({{"quodra", 1, 19200}, {"disable"}, {"disable"}, {"quodra", 1, 19200}});
    EXPECT_TRUE(until([&] { return !rig.State.Alarms.Has(busAlarm); }));
    // Shortening the module list keeps the line open. Three entries are used, so the fourth is
    // skipped with a log message.
    EXPECT_THAT(line.Openings(), SizeIs(1));
    EXPECT_EQ(Verdict(wiring.SetOutputOverride("1.2", 0)), "invalid Quodra device");
    EXPECT_TRUE(log.Has("Skipping 1 bus entries"));
}

TEST_F(Wiring, ABusThatWillNotReopenRaisesTheAlarmAndIsTriedTenTimes) {
    // Starting unplugged may have logged such failures already, so only the difference counts.
    const int earlier = log.Count("Failed to open port /dev/ttySC0");
    line.SetPluggedIn(false);
    // The changed baud rate is what forces the open line to be closed and opened again.
    useBuses({{"quodra", 2, 9600}});
    EXPECT_TRUE(rig.State.Alarms.Has(busAlarm));
    rig.Run(1min);
    EXPECT_EQ(log.Count("Failed to open port /dev/ttySC0") - earlier, 10);
    EXPECT_EQ(Verdict(wiring.PlayBeepSample(4)), "no default Quodra device found!");
}

TEST_F(Wiring, ABusWithoutADescriptorToOpenItWithRaisesTheAlarmAndIsTriedUntilItHasOne) {
    line.SetOutOfDescriptors(true);
    useBuses({{"quodra", 2, 19200}, {"quodra", 1, 19200}});
    rig.Run(1min);
    EXPECT_TRUE(rig.State.Alarms.Has(busAlarm));
    // Running out of descriptors does not use up the ten attempts: more than 50 fall into this
    // minute, and the bus comes up later without another ReinitDevices.
    EXPECT_GT(log.Count("[modbus] Failed to open port /dev/ttySC1: open /dev/ttySC1: too many open files"), 50);

    line.SetOutOfDescriptors(false);
    line.Set(1, reg::Version, 73);
    EXPECT_TRUE(until([&] { return info("2.1").DataValid && !rig.State.Alarms.Has(busAlarm); }));
}

TEST_F(Wiring, TheBuzzerMovesOnWhenItsModuleIsClosed) {
    ASSERT_OK(wiring.PlayBeepSample(4));
    EXPECT_EQ(Verdict(wiring.PlayBeepSample(4)), "beeper busy");
    // The first sample is over after these 5 s, so the next one is accepted.
    rig.Run(5s);
    ASSERT_OK(wiring.PlayBeepSample(8));
    rig.Run(5s);

    wiring.Beep(2);
    ASSERT_TRUE(becomes(reg::Buzzer, 2));
    EXPECT_EQ(line.Get(2, reg::Buzzer), 0);
    useBuses({{"disable"}});
    // Resets the register by hand, so the 2 seen afterwards must be a new write, made through the
    // second bus.
    line.Set(1, reg::Buzzer, 0);
    useBuses({{"disable"}, {"quodra", 1, 19200}});
    EXPECT_TRUE(becomes(reg::Buzzer, 2));
}

TEST_F(Wiring, ABroadcastHasLeftWhenItsCallerIsTold) {
    bool done = false;
    wiring.BroadcastWriteRegister(reg::Restart, 1, [&] { done = true; });
    ASSERT_TRUE(until([&] { return done; }));
    // A Modbus ASCII frame: address 00 for all modules, function 06, register 5000 hex, value
    // 0001. The checksum makes the bytes add up to 100 hex: 06 + 50 + 01 = 57, and 100 - 57 = A9.
    EXPECT_THAT(line.Requests(), Contains(":000650000001A9\r\n"));
}

}  // namespace
}  // namespace morva::testing
