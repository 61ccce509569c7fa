/*
 * Beginnings are counted from the table's change events and durations by sampling the table once a
 * second. Both feeds start in StartCollecting and run on the dispatcher, so the counters need no
 * lock.
 */
#include "switchboard/statistics.h"

#include <algorithm>

namespace morva::switchboard {

void Statistics::StartCollecting() {
    everySecond = dispatcher.Periodic(1s, [this] { countSecond(); });
    valueChanges =
        data.Hub().Subscribe("switchboard/stats", dispatcher, [this](const Event& event) { countEvent(event); });
}

void Statistics::countEvent(const Event& event) {
    const auto concerns = [&](const Value& value) { return event.HmiId == value.HmiId(); };
    dtos::SteamPotStats& pot = data.Counters.SteamPot;

    // Before the test for switching on, since switching off is activity too.
    if (concerns(data.SteamOn)) std::ignore = persisted.Set(LastSteamActivityKey, dispatcher.Clock().Unix());
    if (concerns(data.SteampotAmps)) pot.MaxAmps = std::max(pot.MaxAmps, event.NewValue);
    // The contact is closed at 1, so a door opening is a change to 0, which the test below would
    // turn away.
    if (concerns(data.DoorClosed) && event.NewValue == 0) ++door.Count;

    const bool switchedOn = event.OldValue == 0;
    if (!switchedOn) return;
    if (concerns(data.SteamOn)) ++pot.OpCycles;
    if (concerns(data.SteamWaterInOn)) ++pot.WaterCycles;
    if (concerns(data.SteamWaterOutOn)) ++pot.DrainCycles;
    if (concerns(data.CoolingOn)) ++cooling.Count;
    if (concerns(data.SteamExternal)) ++extSteam.Count;
}

void Statistics::countSecond() {
    if (data.SteamOn.GetBool()) {
        ++data.Counters.SteamPot.OpSecs;
        ++data.Counters.SteamPot.SecsSinceClean;
    }
    if (!data.DoorClosed.GetBool()) ++door.Seconds;
    if (data.CoolingOn.GetBool()) ++cooling.Seconds;
    if (data.SteamExternal.GetBool()) ++extSteam.Seconds;

    if (data.UVLight.GetBool()) {
        const std::chrono::seconds burnt(++data.Counters.UVLightOpSecs);
        const std::chrono::hours lampLife(alarms.GetSettings()->UVMaxOpHours);
        // A limit of 0 hours means none. With 2 hours the alarm is set from second 7200 on, and
        // again in every further second that the light burns.
        if (lampLife > 0h && burnt >= lampLife) alarms.Set(sm::alarm::Code::UVOperationTimeExceeded);
    }
}

void Statistics::SteamerClearStats() {
    dtos::SteamPotStats& pot = data.Counters.SteamPot;
    // The new maximum starts at the present current, because a steady one sends no event to raise
    // it from 0. Fields not named here return to their defaults.
    pot = {.ClearTime = dispatcher.Clock().Unix(),
           .MaxAmps = data.SteampotAmps.Get(),
           .SecsSinceClean = pot.SecsSinceClean};
}

void Statistics::ClearUVLightStats() {
    // Without this the next lit second would raise the alarm again.
    data.Counters.UVLightOpSecs = 0;
    alarms.Clear(sm::alarm::Code::UVOperationTimeExceeded);
}

}  // namespace morva::switchboard
