/*
 * Exercises the value table alone, without a board or a bus. Values are written directly, by id or
 * through the one output writer, and the tests compare the events the table publishes, the set of
 * changed values kept for browsers, and the values derived from the equipment mappings. Events
 * arrive through the lockstep dispatcher, so they show up only after it has run. The last test
 * puts the staggered heater group on top of the same writer.
 */
#include "switchboard/table.h"

#include "support/manual_clock.h"
#include "support/testing.h"
#include "switchboard/staggered_outputs.h"

namespace morva::testing {
namespace {

using Mappings = std::vector<dtos::EquipmentMapping>;

struct Table : Test {
    // Runs the dispatcher first, as events still queued there would be lacking, and empties the
    // list, so each call returns only what came since the one before.
    std::vector<std::string> takeEvents() {
        lockstep.Run();
        return std::exchange(events, {});
    }

    Lockstep lockstep;
    switchboard::TheData data;
    const switchboard::OutputWriter outputs = data.TakeOutputWriter();
    std::vector<std::string> events;
    // Declared last so that it is destroyed first, before the list its handler appends to.
    pubsub::Subscription watching =
        data.Hub().Subscribe("test", lockstep.Dispatcher, [this](const switchboard::Event& event) {
            events.push_back(fmt::format("{} {}>{}", event.HmiId, event.OldValue, event.NewValue));
        });
};

TEST_F(Table, AFanTurnsAtItsMinimumOrNotAtAll) {
    // Written before the mapping sets a minimum, so this 1 passes as it is.
    outputs.Set(data.FanRegulated, 1);
    data.ApplyMappings(Mappings{{.Type = "AO", .Id = "FAN_REGULATED", .MinValue = 10}});
    // With a minimum of 10, 5 is raised to 10, while 0 stays off and the negative -3 passes
    // unchanged.
    for (const double speed : {5, 0, -3, 50}) outputs.Set(data.FanRegulated, speed);
    EXPECT_THAT(takeEvents(), ElementsAre("cur.fan_speed 0>1", "cur.fan_speed 1>10", "cur.fan_speed 10>0",
                                          "cur.fan_speed 0>-3", "cur.fan_speed -3>50"));
}

TEST_F(Table, TheCompressorFollowsTheCoolingUnlessItsFeedbackIsWired) {
    outputs.Set(data.CoolingOn, 1);
    data.ApplyMappings(Mappings{{.Type = "DI", .Id = "COMPRESSOR_IN_OPERATION"}});
    // Once its feedback is mapped, the compressor value belongs to that input: cooling goes off
    // and cur.comp_on gets no event.
    outputs.Set(data.CoolingOn, 0);
    EXPECT_THAT(takeEvents(), ElementsAre("cur.cooling_on 0>1", "cur.comp_on 0>1", "cur.cooling_on 1>0"));
}

TEST_F(Table, BrowsersGetEachChangeOnceWithTemperaturesMarked) {
    data.T.Set(4);
    // Slots count from 0 and ids from 1, so index 7 is cur.eva_temp.8.
    data.Evaporators[7].Temp.Set(-9);
    data.SetSpecial("cur.T_raw", 540);
    data.SetSpecial("cur.H_raw", 0);
    // Asking with false leaves the changes marked, so the next call still finds all three; asking
    // with true clears them. The 0 written to cur.H_raw is no change, yet the entry exists from
    // then on.
    EXPECT_EQ(data.GetDirty(false).size(), 3U);
    EXPECT_THAT(data.GetDirty(true), ElementsAre(Pair("cur.T", FieldsAre(4, 1)), Pair("cur.T_raw", FieldsAre(540, 0)),
                                                 Pair("cur.eva_temp.8", FieldsAre(-9, 0))));
    data.T.Set(4);
    EXPECT_THAT(data.GetDirty(true), IsEmpty());
    EXPECT_TRUE(data.All().contains("cur.H_raw"));
}

TEST_F(Table, ClientsSetOnlyTheTablesOwnValues) {
    data.SetSpecial("cur.T_raw", 0);
    EXPECT_EQ(data.SetById("set.storage.T", 4).value(), true);
    // The result tells whether the value changed. Setting 4 again succeeds with false and
    // publishes no second event.
    EXPECT_EQ(data.SetById("set.storage.T", 4).value(), false);
    EXPECT_EQ(Verdict(data.SetById("cur.eva_temp", 1)), "No entry for cur.eva_temp");
    EXPECT_EQ(Verdict(data.SetById("cur.T_raw", 1)), "No entry for cur.T_raw");
    EXPECT_THAT(takeEvents(), ElementsAre("set.storage.T 0>4"));
}

TEST_F(Table, WhatIsNotWiredReadsAsHarmless) {
    outputs.Set(data.HeatOn, 1);
    data.Evaporators[0].Temp.Set(-5);
    data.Evaporators[1].Temp.Set(-6);
    // Mapped values keep what they have: slot 2 stays at -6, while slot 1 and the heater go back
    // to 0. Several unmapped inputs must become 1 instead, among them the safety circuits.
    data.DefaultUnmapped(Mappings{{.Id = "EVAPORATOR_TEMPERATURE.2"}, {.Id = "EMERGENCY_STOP"}});

    std::map<std::string, double> notZero;
    for (const auto& [id, value] : data.All()) {
        if (value.V != 0) notZero[id] = value.V;
    }
    EXPECT_THAT(notZero, UnorderedElementsAre(Pair("cur.eva_temp.2", -6), Pair("cur.5v", 5), Pair("cur.door_switch", 1),
                                              Pair("cur.phase_fault", 1), Pair("cur.room_heat_overheating", 1),
                                              Pair("cur.defrost_safety_circuit_ok", 1),
                                              Pair("cur.compressor_safety_circuit_ok", 1)));
}

TEST_F(Table, OnlyTheMarkedEvaporatorHeatersHeatTheRoom) {
    data.ApplyMappings(Mappings{{.Type = "DO", .Id = "EVAPORATOR_HEAT.1"},
                                {.Type = "DO", .Id = "EVAPORATOR_HEAT.2", .UseAsRoomAirHeat = true}});
    EXPECT_FALSE(data.Evaporators[0].UseHeatAsRoomAirHeat);
    EXPECT_TRUE(data.Evaporators[1].UseHeatAsRoomAirHeat);
    EXPECT_TRUE(data.EvapHeatAsRoomAirHeat.GetBool());

    // Applying an empty list must also take back what the earlier mappings had set.
    data.ApplyMappings({});
    EXPECT_FALSE(data.Evaporators[1].UseHeatAsRoomAirHeat);
    EXPECT_FALSE(data.EvapHeatAsRoomAirHeat.GetBool());
}

TEST_F(Table, StaggeredHeatersComeOnOneByOneAndGoOffTogether) {
    const std::vector heaters{&data.HeatOn, &data.DrainHeatSignal, &data.DripTrayHeatSignal};
    // A fixed seed repeats the same run; the checks count heaters and do not depend on which one
    // comes first.
    std::mt19937_64 random(1);
    switchboard::StaggeredOutputs group(outputs, heaters, 0.5, random);
    const auto step = [&] {
        group.Update(0.25);
        return std::ranges::count_if(heaters, &switchboard::Value::GetBool);
    };

    for (const auto* heater : heaters) group.SetBool(*heater, true);
    // Not a member of the group, so asking the group for it must not switch it.
    group.SetBool(data.FloorHeatOn, true);
    // The delay is 0.5 and a step 0.25, so after the first heater, which comes on at once, each
    // further one takes two steps.
    for (const int on : {1, 1, 2, 2, 3, 3, 3}) EXPECT_EQ(step(), on);
    EXPECT_FALSE(data.FloorHeatOn.GetBool());

    // Cut by a safety layer, they queue up again.
    for (auto* heater : heaters) outputs.Set(*heater, 0);
    // The group still holds the wishes set above, so nobody has to ask again, and the delay
    // applies anew.
    for (const int on : {1, 1, 2}) EXPECT_EQ(step(), on);

    for (const auto* heater : heaters) group.SetBool(*heater, false);
    EXPECT_EQ(step(), 0);
}

}  // namespace
}  // namespace morva::testing
