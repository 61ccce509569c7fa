#include "switchboard/readings.h"

#include "utils/log.h"

namespace morva::switchboard {
namespace {

using Kind = quodra::Change::Kind;

constexpr auto sensorFault = sm::alarm::Code::RoomTemperatureSensorFault;
/// Rides out a dip in the supply and a contact that bounces.
constexpr auto safetyContactDelay = 15s;

/// A shorted or a broken probe drives the converter to an end of its range.
bool isPTFault(std::uint16_t raw) {
    return raw == 0 || raw == 2000;
}

/// 0 for a channel that does not exist.
std::uint16_t bitOf(const dtos::EquipmentMapping& mapping) {
    return quodra::ChannelBit(mapping.Num - 1);
}

}  // namespace

Readings::Readings(dispatch::Dispatcher& dispatcher, TheData& data, sm::alarm::Store& alarms)
    : dispatcher(dispatcher), data(data), alarms(alarms) {}

void Readings::Process(std::string_view addr, std::span<const dtos::EquipmentMapping> mappings,
                       const quodra::Change& change) {
    const bool simulating = data.Simulate.GetBool();
    if (change.Type == Kind::DI) {
        data.SetSpecial(fmt::format("cur.DI_{}_raw", addr),
                        simulating ? simulatedWord(mappings, change.RawV) : change.RawV);
    }

    for (const auto& mapping : mappings) {
        if (mapping.Type != quodra::MappingType(change.Type)) continue;
        // A channel that the configuration names after an output is no reading of it.
        Value* target = data.LookupInput(mapping.Id);
        if (!target) {
            Logf("[switchboard] No target found for {}", mapping.Id);
        } else if (change.Type == Kind::DI) {
            if (!simulating || target == &data.DoorClosed) processContact(mapping, *target, change.RawV);
        } else if (!simulating && mapping.Num == change.N) {
            processAnalogue(mapping, *target, change);
        }
    }
}

void Readings::processContact(const dtos::EquipmentMapping& mapping, Value& target, std::uint16_t word) {
    const bool closed = (word & bitOf(mapping)) != 0;
    if (closed || !isDelayed(target)) {
        dinDelay.erase(&target);
        target.SetBool(closed);
    } else if (dispatch::Timer& delay = dinDelay[&target]; !delay.Active()) {
        delay = dispatcher.After(safetyContactDelay, [this, &target] {
            // Nothing would ever close a contact that has been unwired meanwhile.
            if (data.Valid() && target.IsMapped()) target.Set(0);
        });
    }
}

bool Readings::isDelayed(const Value& contact) const {
    return &contact == &data.PhaseFaultRelay || &contact == &data.RoomHeatOverheating ||
           &contact == &data.DefrostSafetyCircuitOk || &contact == &data.Cooling.CompressorSafetyCircuitOk ||
           &contact == &data.Cooling.HighPressureAlarm;
}

/// The input word as it would be if the simulated contacts were real.
std::uint16_t Readings::simulatedWord(std::span<const dtos::EquipmentMapping> mappings, std::uint16_t real) const {
    std::uint16_t word = 0;
    for (const auto& mapping : mappings) {
        const Value* contact = mapping.Type == "DI" ? data.LookupMapId(mapping.Id) : nullptr;
        const bool closed = contact == &data.DoorClosed ? (real & bitOf(mapping)) != 0 : contact && contact->GetBool();
        if (closed) word |= bitOf(mapping);
    }
    return word;
}

void Readings::processAnalogue(const dtos::EquipmentMapping& mapping, Value& target, const quodra::Change& change) {
    if (&target == &data.T) superviseRoomSensor(change.Type == Kind::PT && isPTFault(change.RawV));

    (&target == &data.H ? data.HReal : target).Set(quodra::Transform(mapping, change.V));
    data.SetSpecial(target.HmiId() + "_raw", change.RawV);
    data.SetSpecial(target.HmiId() + "_nf", quodra::Transform(mapping, change.UnfilteredV));
}

/// The alarm is what keeps the heat off, and a dead probe never reports a change that would raise it again: it is
/// held, so that acknowledging it does not end it.
void Readings::superviseRoomSensor(bool faulty) {
    if (faulty && !alarms.Has(sensorFault)) Logf("[switchboard] WARNING: Room temperature sensor fault detected");
    if (!faulty && alarms.Has(sensorFault)) Logf("[switchboard] Room temperature sensor fault cleared");
    alarms.Hold(sensorFault, faulty);
}

}  // namespace morva::switchboard
