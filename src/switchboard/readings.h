#pragma once

#include <map>
#include <span>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "quodra/channels.h"
#include "sm/alarm/store.h"
#include "switchboard/table.h"

namespace morva::switchboard {

/// Turns what the modules read into table values. While the climate is simulated, only the door switch is real. Owned
/// by the dispatcher.
class Readings {
public:
    Readings(dispatch::Dispatcher& dispatcher, TheData& data, sm::alarm::Store& alarms);

    /// An input's change at the module `addr`, which has these mappings.
    void Process(std::string_view addr, std::span<const dtos::EquipmentMapping> mappings, const quodra::Change& change);

private:
    void processContact(const dtos::EquipmentMapping& mapping, Value& target, std::uint16_t word);
    void processAnalogue(const dtos::EquipmentMapping& mapping, Value& target, const quodra::Change& change);
    std::uint16_t simulatedWord(std::span<const dtos::EquipmentMapping> mappings, std::uint16_t real) const;
    bool isDelayed(const Value& contact) const;
    void superviseRoomSensor(bool faulty);

    dispatch::Dispatcher& dispatcher;
    TheData& data;
    sm::alarm::Store& alarms;
    /// The safety contacts that are open, each with the timer that makes the table believe it.
    std::map<const Value*, dispatch::Timer> dinDelay;
};

}  // namespace morva::switchboard
