#pragma once

#include <string_view>
#include <utility>

#include "dispatch/dispatcher.h"
#include "persist/store.h"
#include "sm/alarm/store.h"
#include "switchboard/table.h"

namespace morva::switchboard {

/// The persisted Unix seconds at which the steam pot's rods last switched.
inline constexpr std::string_view LastSteamActivityKey = "LastSteamActivity";

/// How often something began and for how long it lasted.
struct Activity {
    int Count = 0;
    int Seconds = 0;

    bool operator==(const Activity&) const = default;
};

/// Counts the wear of the steam pot and the UV light into the table's counters, and the activity of door, cooling and
/// external steam for the minute records. Owned by the dispatcher.
class Statistics {
public:
    Statistics(dispatch::Dispatcher& dispatcher, TheData& data, sm::alarm::Store& alarms, persist::Store& persisted)
        : dispatcher(dispatcher), data(data), alarms(alarms), persisted(persisted) {}

    void StartCollecting();

    /// After the pot has been replaced. The time since its last cleaning goes on counting.
    void SteamerClearStats();
    void ClearUVLightStats();

    Activity GetAndClearDoorStats() { return std::exchange(door, {}); }
    Activity GetAndClearCoolingStats() { return std::exchange(cooling, {}); }
    Activity GetAndClearExtSteamStats() { return std::exchange(extSteam, {}); }

private:
    void countEvent(const Event& event);
    void countSecond();

    dispatch::Dispatcher& dispatcher;
    TheData& data;
    sm::alarm::Store& alarms;
    persist::Store& persisted;
    Activity door;
    Activity cooling;
    Activity extSteam;
    dispatch::Timer everySecond;
    pubsub::Subscription valueChanges;
};

}  // namespace morva::switchboard
