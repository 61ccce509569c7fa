/*
 * Implements the table's lookups, its rules on who may write a value, the export of changes, and
 * what is saved or defaulted. Values enter themselves in the shared registry when they are
 * constructed, so lookups and exports work on its indexes. Start values and defaults go through
 * Value::Set, which applies the minimum, publishes and drives the feedback; SetById and SetSpecial
 * publish directly, and FromMap stores without an event. ApplyMappings and DefaultUnmapped both
 * refresh the mapped marks first, because their later steps depend on them.
 */
#include "switchboard/table.h"

#include <algorithm>
#include <vector>

#include "utils/log.h"
#include "utils/text.h"

namespace morva::switchboard {
namespace {

constexpr double hygrometerSupplyVolts = 5;

Value* find(const Registry::Index& index, std::string_view id) {
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

// Works on Value pointers on purpose: Output makes Set private, but the call through its base
// class is allowed, so this can also reset outputs without an OutputWriter.
void setAll(double x, std::initializer_list<Value*> values) {
    for (Value* value : values) value->Set(x);
}

}  // namespace

Evaporator::Evaporator(Registry& registry, int number)
    : Temp(registry, fmt::format("cur.eva_temp.{}", number), fmt::format("EVAPORATOR_TEMPERATURE.{}", number)),
      Heating(registry, fmt::format("cur.eva_heat.{}", number), fmt::format("EVAPORATOR_HEAT.{}", number)),
      IceBuildupScore(registry, fmt::format("cur.eva_ice_score.{}", number)) {}

TheData::TheData() {
    // From here on a change of CoolingOn is copied to CompressorOn for as long as the latter is
    // unmapped; see Value::change.
    CoolingOn.feedback = &Cooling.CompressorOn;
}

void TheData::SetValid(bool isValid) {
    if (std::exchange(valid, isValid) == isValid) return;
    Logf("[switchboard] Data is {} valid", isValid ? "now" : "no longer");
}

const Value* TheData::LookupMapId(std::string_view mapId) const {
    return find(registry.ByMapId, mapId);
}

Value* TheData::LookupInput(std::string_view mapId) const {
    Value* value = find(registry.ByMapId, mapId);
    return value && !value->IsOutput() ? value : nullptr;
}

bool TheData::Has(std::string_view hmiId) const {
    return find(tableIds, hmiId) != nullptr;
}

Value* TheData::Find(std::string_view hmiId) {
    Value* value = find(tableIds, hmiId);
    return value && !value->IsOutput() ? value : nullptr;
}

bool TheData::IsOutput(std::string_view hmiId) const {
    const Value* value = find(tableIds, hmiId);
    return value && value->IsOutput();
}

// Goes through publish and not Set, so neither the minimum nor the feedback applies. With a
// minimum of 20, a 5 is stored as 5 here, while Set would store 20.
Result<bool> TheData::SetById(std::string_view hmiId, double x) {
    Value* value = find(tableIds, hmiId);
    if (!value) {
        Logf("[switchboard] No entry for {}", hmiId);
        return Fail("No entry for {}", hmiId);
    }
    if (value->IsOutput()) return Fail("{} is an output, which only the control engine switches", hmiId);
    return value->publish(x);
}

void TheData::SetSpecial(const std::string& name, double x) {
    // try_emplace builds the value only for a new name, and building it registers it. It then
    // shows up in All and GetDirty, but not in tableIds, which was copied while the table was
    // constructed, so Find, SetById and ToMap do not see it. A name equal to a table id trips the
    // duplicate check.
    specials.try_emplace(name, registry, name).first->second.publish(x);
}

dtos::Value TheData::describe(const Value& value) {
    return {value.v, value.unit == Value::Unit::Celsius ? dtos::Value::IsTemperature : std::uint8_t{0}};
}

TheData::Snapshot TheData::All() const {
    Snapshot all;
    for (const auto& [id, value] : registry.ByHmiId) all.emplace(id, describe(*value));
    return all;
}

TheData::Snapshot TheData::GetDirty(bool clear) {
    Snapshot changed;
    if (!registry.AnyDirty) return changed;
    for (const auto& [id, value] : registry.ByHmiId) {
        if (value->IsDirty()) changed.emplace(id, describe(*value));
        if (clear) value->ClearDirty();
    }
    // Without clearing, the marks stay set, so the flag must stay true or the next call would
    // return early and miss them.
    registry.AnyDirty = !clear;
    return changed;
}

// The prefix decides what is saved: "set.MODE" and "sys.simulate" are, "cur.T" is not. A new
// value's id therefore also settles whether it survives a restart.
bool TheData::outlastsRestart(std::string_view hmiId, const Value& value) {
    return (hmiId.starts_with("set.") || hmiId.starts_with("sys.")) && !value.IsOutput();
}

std::map<std::string, double> TheData::ToMap() const {
    std::map<std::string, double> saved;
    for (const auto& [id, value] : tableIds) {
        if (outlastsRestart(id, *value)) saved.emplace(id, value->Get());
    }
    return saved;
}

void TheData::FromMap(const std::map<std::string, double>& saved) {
    // A simulated room's climate goes on where it was, as after a restore; a sensor's reading is the sensor's.
    const auto simulate = saved.find(Simulate.HmiId());
    // Read from the saved map and not from the table: ids are taken in sorted order, so "cur.T"
    // comes up before "sys.simulate" has been stored.
    const bool simulated = simulate != saved.end() && simulate->second != 0;
    const auto isSimulatedClimate = [&](const Value* value) {
        return simulated && (value == &T || value == &H || value == &HReal);
    };
    std::size_t taken = 0;
    for (const auto& [id, x] : saved) {
        Value* value = find(tableIds, id);
        // An output is the commit's, whatever a file says of it.
        if (!value || !(outlastsRestart(id, *value) || isSimulatedClimate(value))) {
            Logf("[switchboard] The saved value of {} is not one that outlasts a restart, and is left out", id);
            continue;
        }
        // Applies no minimum and informs no subscriber, but a differing value is marked dirty, so
        // the next GetDirty reports it.
        value->store(x);
        ++taken;
    }
    Logf("[switchboard] Initialized {} values from map", taken);
}

void TheData::ApplyMappings(std::span<const dtos::EquipmentMapping> mappings) {
    // Must come before the minimums: raising a running output goes through Value::change, which
    // checks whether the feedback input is mapped.
    markMapped(mappings);
    applyMinimums(mappings);
    updateEvapHeatAsRoomAirHeat(mappings);
}

void TheData::markMapped(std::span<const dtos::EquipmentMapping> mappings) {
    for (const auto& [id, value] : registry.ByMapId) {
        // Assigns false as well as true, so a value whose mapping was removed counts as unwired
        // again.
        value->mapped = std::ranges::find(mappings, id, &dtos::EquipmentMapping::Id) != mappings.end();
    }
}

void TheData::applyMinimums(std::span<const dtos::EquipmentMapping> mappings) {
    for (const auto& mapping : mappings) {
        Value* value = find(registry.ByMapId, mapping.Id);
        if (value && mapping.Type == "AO" && mapping.MinValue) value->SetMin(*mapping.MinValue);
    }
}

// Sets each evaporator's flag and the overall indication anew, so both go back to off when no
// heater is marked. The collected ids are views into `mappings` and are used only within this
// call.
void TheData::updateEvapHeatAsRoomAirHeat(std::span<const dtos::EquipmentMapping> mappings) {
    std::vector<std::string_view> ids;
    for (const auto& mapping : mappings) {
        const bool isHeater = mapping.Type == "DO" && mapping.Id.starts_with("EVAPORATOR_HEAT");
        if (isHeater && mapping.UseAsRoomAirHeat.value_or(false)) ids.emplace_back(mapping.Id);
    }
    Logf("[switchboard] Evap heaters used as room air heat: {}", utils::FormatList(ids));

    for (Evaporator& evaporator : Evaporators) {
        // A prefix match, so one evaporator may have several heater channels. It is unambiguous
        // only while numbers have a single digit: "EVAPORATOR_HEAT.1" would also match
        // "EVAPORATOR_HEAT.10".
        evaporator.UseHeatAsRoomAirHeat =
            std::ranges::any_of(ids, [&](std::string_view id) { return id.starts_with(evaporator.Heating.MapId()); });
    }
    EvapHeatAsRoomAirHeat.SetBool(!ids.empty());
}

void TheData::DefaultUnmapped(std::span<const dtos::EquipmentMapping> mappings) {
    markMapped(mappings);

    const std::array safetyContacts{&DoorClosed,          &EmergencyStop,          &PhaseFaultRelay,
                                    &RoomHeatOverheating, &DefrostSafetyCircuitOk, &Cooling.CompressorSafetyCircuitOk};
    // Only values with a mapping id are visited. Unwired outputs are switched to 0 here too.
    for (const auto& [id, value] : registry.ByMapId) {
        if (!value->mapped) value->SetBool(std::ranges::find(safetyContacts, value) != safetyContacts.end());
    }
    // The loop has just put an unwired CompressorOn to 0, and the feedback copies only changes of
    // CoolingOn. If CoolingOn is wired and at 1, this brings CompressorOn back to 1.
    if (!Cooling.CompressorOn.mapped) Cooling.CompressorOn.Set(CoolingOn.Get());
    // Also undoes the loop, which sets this value to 0 when it is unwired.
    Fixed5V.Set(hygrometerSupplyVolts);
}

void TheData::WriteStartValues() {
    // Negative markers such as -1 and NoValue pass through Set untouched, since a minimum raises
    // positive values only.
    setAll(-1, {&FanSpeedOverride, &AirCurtainFanSpeedOverride, &SF.SelectedCycle});
    CO2Sensor.Set(NoCO2);
    setAll(NoValue, {&SF.Probe, &SF.ProbeStart});
    setAll(0, {&CommsError, &StoppedByDoor, &CoolingInMinTime, &CoolingInhibited, &Dehumidify});
    setAll(0, {&SF.BlastFan, &SF.BlastFanFixed, &SF.CycleEndTime, &SF.CycleTotalTime, &SF.BlastCycleBlocked,
               &SF.CycleComplete});

    setAll(0, {&FanRegulated, &FanFixedSpeed, &CoolingOn, &Cooling.SwitchSuctionLine});
    setAll(0, {&HeatOn, &DoorFrameHeatOn, &FloorHeatOn, &SubFloorHeatOn, &DrainHeatSignal, &DripTrayHeatSignal});
    setAll(0, {&SteamOn, &SteamWaterInOn, &SteamWaterOutOn, &SteamExternal});
    setAll(0, {&OvenOn, &TimerExpired, &UVLight, &Setpoints.Lights, &AuxTimer1, &AuxTimer2, &AuxTimer3, &AuxTimer4});
    for (Evaporator& evaporator : Evaporators) setAll(0, {&evaporator.Temp, &evaporator.Heating});

    setAll(1, {&EmergencyStop, &DoorClosed, &PhaseFaultRelay, &DefrostSafetyCircuitOk, &RoomHeatOverheating,
               &UVLightActivated});
    setAll(0,
           {&Cooling.CompressorSafetyCircuitOk, &Cooling.LowPressure, &Cooling.HighPressureAlarm, &WaterLevelSensor});
    Fixed5V.Set(hygrometerSupplyVolts);
}

}  // namespace morva::switchboard
