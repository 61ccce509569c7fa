/*
 * Decides which values from outside may enter the switchboard table, and puts right the restored
 * ones that fail the same test. Write looks at the id, then at the gate's state, then asks admit,
 * whose first matching rule decides; Open runs admit over the restored values and replaces each
 * refused one with the answer of fallbackFor. The limits of a set point are worked out anew on
 * each call from the configuration and the program in use, so a value accepted now may be refused
 * after a program change.
 */
#include "sm/write_gate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

// Lies below the speeds of 0 to 100, so that a speed of 0 still counts as an override.
constexpr double noOverride = -1;
constexpr double fullSpeed = 100;
// Doubles as the last cycle when there is no program, which leaves -1 as the one value that
// passes.
constexpr double noCycle = -1;
/// What the simulated room can be set to.
constexpr Range simulatedTemperatures{-60, 100};
constexpr Range percentages{0, 100};

constexpr std::array switches{
    "set.LIGHT",      "set.FIXED",   "set.allow_heat_boost", "set.heat_boost", "set.allow_turbo_cool",
    "set.turbo_cool", "sys.simulate"};
constexpr std::array fanOverrides{"sys.fan_speed_override", "sys.air_curtain_fan_speed_override"};

bool isOneOf(std::string_view id, const auto& ids) {
    return std::ranges::find(ids, id) != ids.end();
}

// Compares as double, since a cast of the value to Mode would cut 2.5 down to 2 and let it pass.
bool isMode(double value) {
    return std::ranges::count(std::array{Mode::Auto, Mode::Storage, Mode::Proofing, Mode::Off}, value,
                              [](Mode mode) { return static_cast<double>(mode); }) > 0;
}

Result<> within(std::string_view id, double value, const Range& range) {
    if (range.Holds(value)) return {};
    return Fail("{} of {} is outside its range {} to {}", id, value, range.Low, range.High);
}

}  // namespace

void WriteGate::Open() {
    state = State::Open;
    switchboard::TheData& data = context.Data;
    const switchboard::TheData::SetpointValues& set = data.Setpoints;
    std::vector<switchboard::Value*> restored{&data.Setpoints.Mode};
    for (const char* id : switches) restored.push_back(data.Find(id));
    for (const char* id : fanOverrides) restored.push_back(data.Find(id));
    // A humidity set point needs no putting right: the controllers hold whatever the table has to its range.
    for (const switchboard::Value* setpoint : {&set.Storage.TSet, &set.Proofing.TSet})
        restored.push_back(data.Find(setpoint->HmiId()));
    // An id that Find did not resolve is a null entry, which the loop below would dereference.
    std::erase(restored, nullptr);
    for (switchboard::Value* value : restored) {
        if (const auto admitted = admit(value->HmiId(), value->Get()); !admitted) {
            // Worked out before Set, because the nearest set point comes from the refused value:
            // 12 with a range of 2 to 8 becomes 8.
            const double fallback = fallbackFor(*value);
            Logf("[sm] The saved {} is refused and set to {}: {}", value->HmiId(), fallback, admitted.error());
            value->Set(fallback);
        }
    }
}

double WriteGate::fallbackFor(const switchboard::Value& value) const {
    // Off, for the mode: whatever ran before is not known, and no controller would run at all.
    if (&value == &context.Data.Setpoints.Mode) return static_cast<double>(Mode::Off);
    if (isOneOf(value.HmiId(), fanOverrides)) return noOverride;
    // The nearest that may run, rather than none: the dough stays under control.
    if (const std::optional<Range> range = setpointRange(value.HmiId())) return range->Nearest(value.Get());
    // Of the values that Open collects only the switches get here, and 0 is off for them.
    return 0;
}

Result<bool> WriteGate::Write(std::string_view id, double value) {
    // Comes before the state checks, so an unknown id gets the table's own answer even while the
    // gate is starting or closed.
    if (!context.Data.Has(id)) return context.Data.SetById(id, value);
    if (state == State::Starting) {
        return Fail("{} cannot be set while the control engine is starting; try again in a moment", id);
    }
    if (state == State::Closed) return Fail("{} cannot be set: the control engine has stopped for a restart", id);
    TRY(admit(id, value));
    return context.Data.SetById(id, value);
}

// The order of the tests matters: the switches share the "set." prefix with the set points, and
// would be refused as the engine's own if the prefix were tested first.
Result<> WriteGate::admit(std::string_view id, double value) const {
    const switchboard::TheData& data = context.Data;
    if (id == data.Setpoints.Mode.HmiId()) {
        if (isMode(value)) return {};
        return Fail("{} of {} is no mode: 0 automatic, 1 storage, 2 proofing or 4 off", id, value);
    }
    if (isOneOf(id, switches)) {
        if (value == 0 || value == 1) return {};
        return Fail("{} of {} is neither 0 nor 1", id, value);
    }
    if (isOneOf(id, fanOverrides)) {
        // Let through ahead of the range test, which -1 would fail.
        if (value == noOverride) return {};
        return within(id, value, {0, fullSpeed});
    }
    if (id == data.SF.SelectedCycle.HmiId()) return admitSelectedCycle(value);
    if (id == data.T.HmiId() || id == data.HReal.HmiId()) {
        // A browser may give the simulated room a climate; a sensor's reading is the sensor's.
        if (!data.Simulate.GetBool()) return Fail("{} is read from the equipment, unless the climate is simulated", id);
        return within(id, value, id == data.T.HmiId() ? simulatedTemperatures : percentages);
    }
    if (id.starts_with("set.")) return admitSetpoint(id, value);
    if (data.IsOutput(id)) return Fail("{} is an output, which only the control engine switches", id);
    if (id.starts_with("cur.")) return Fail("{} is read from the equipment", id);
    return Fail("{} is the control engine's own", id);
}

Result<> WriteGate::admitSetpoint(std::string_view id, double value) const {
    if (const std::optional<Range> range = setpointRange(id)) return within(id, value, *range);
    return Fail("{} is the control engine's own", id);
}

std::optional<Range> WriteGate::setpointRange(std::string_view id) const {
    const switchboard::TheData::SetpointValues& set = context.Data.Setpoints;
    const dtos::GeneralConfig& general = *context.Config.General();
    if (id == set.Storage.TSet.HmiId()) return TemperatureRangeNow<dtos::StorageProgram>();
    if (id == set.Proofing.TSet.HmiId()) return TemperatureRangeNow<dtos::ProofingProgram>();
    if (id == set.Storage.HSet.HmiId()) return HumidityRange<dtos::StorageProgram>(general);
    if (id == set.Proofing.HSet.HmiId()) return HumidityRange<dtos::ProofingProgram>(general);
    return std::nullopt;
}

Result<> WriteGate::admitSelectedCycle(double value) const {
    const std::string slot = modes.CurrentRunningStorageProgram().Slot;
    const auto program = slot.empty() ? nullptr : context.Main.GetProgram<dtos::StorageProgram>(slot);
    // The count is cast before 1 is taken off, so an empty list gives -1 and does not wrap around.
    // With 3 cycles last is 2, so -1, 0, 1 and 2 pass, while 3 and 1.5 are refused.
    const double last = program ? static_cast<double>(program->SF.Cycles.size()) - 1 : noCycle;
    if (value == std::trunc(value) && value >= noCycle && value <= last) return {};
    return Fail("set.sf_selected_cycle of {} is no cycle of the running program, which has {} from 0", value, last + 1);
}

Result<> WriteGate::CheckKept(std::string_view slot, double t, double h) const {
    // The first letter of the slot decides, and the mode only for a slot with neither letter: such
    // a slot is checked as proofing in proofing mode and as storage in any other mode.
    const bool proofing = slot.starts_with('P') || (!slot.starts_with('S') && context.Mode() == Mode::Proofing);
    return proofing ? checkKept<dtos::ProofingProgram>(slot, t, h) : checkKept<dtos::StorageProgram>(slot, t, h);
}

template <class T>
Result<> WriteGate::checkKept(std::string_view slot, double t, double h) const {
    const dtos::GeneralConfig& general = *context.Config.General();
    const auto program = context.Main.GetProgram<T>(std::string(slot));
    if (const Range range = TemperatureRange(general, program.get()); !range.Holds(t)) {
        return Fail("A temperature of {} °C for {} is outside its range {} to {}", t, slot, range.Low, range.High);
    }
    if (const Range range = HumidityRange<T>(general); !range.Holds(h)) {
        return Fail("A humidity of {} % for {} is outside its range {} to {}", h, slot, range.Low, range.High);
    }
    return {};
}

template <class T>
Range WriteGate::TemperatureRangeNow() const {
    constexpr bool proofing = T::Kind == dtos::ProofingProgram::Kind;
    const dtos::RunningProgram now =
        proofing ? modes.CurrentRunningProofingProgram() : modes.CurrentRunningStorageProgram();
    // With none of that kind running, the operator's choice is the one to come.
    const dtos::GeneralConfig& general = *context.Config.General();
    const std::string& slot = now.Slot.empty() ? (proofing ? general.Proofing : general.Storage).Program : now.Slot;
    // Without a program a null pointer is passed on, which leaves TemperatureRange only the
    // general configuration to go by.
    const auto program = slot.empty() ? nullptr : context.Main.GetProgram<T>(slot);
    return TemperatureRange(general, program.get());
}

// The template's body is in this file, so other files can link only to the kinds instantiated
// here; a further kind needs a line of its own.
template Range WriteGate::TemperatureRangeNow<dtos::StorageProgram>() const;
template Range WriteGate::TemperatureRangeNow<dtos::ProofingProgram>() const;

}  // namespace morva::sm
