/*
 * Turns contacts, room temperature and auxiliary inputs into alarms. Visit gathers ticks until a
 * second has passed and then makes one pass with the time that really elapsed, so the auxiliary
 * delays stay true when ticks run late. Only the overheating state and the auxiliary timers carry
 * over between passes.
 */
#include "sm/devices/system.h"

#include <algorithm>

namespace morva::sm::devices {
namespace {

constexpr double overheatingHysteresis = 5;
constexpr std::array auxCodes{alarm::Code::AUXAlarm1, alarm::Code::AUXAlarm2, alarm::Code::AUXAlarm3,
                              alarm::Code::AUXAlarm4};

}  // namespace

void System::Visit(double dt, Visitor& visitor) {
    sincePass += dt;
    if (sincePass < 1) return;
    const double elapsed = std::exchange(sincePass, 0);
    const auto settings = context.Alarms.GetSettings();

    superviseContact(context.Data.PhaseFaultRelay, alarm::Code::PhaseFault);
    superviseContact(context.Data.RoomHeatOverheating, alarm::Code::RoomHeatOverheating);
    superviseRoom(settings->MaxRoomTemp);
    visitor.RoomOverheating = overheating;
    for (std::size_t i = 0; i < auxCodes.size(); ++i) superviseAux(i, settings->AuxAlarms[i], elapsed);
}

void System::superviseContact(const switchboard::Value& healthy, alarm::Code code) const {
    // The contact reads true while all is well, so an open one raises the alarm; an unmapped one
    // is ignored.
    if (healthy.IsMapped()) context.SetAlarm(code, !healthy.GetBool());
}

void System::superviseRoom(double maxTemp) {
    // A dead sensor's reading neither starts nor ends it.
    if (!context.Alarms.Has(alarm::Code::RoomTemperatureSensorFault)) {
        // With a limit of 40 it starts above 40 and ends at 35 or below, so a temperature hovering
        // at the limit does not toggle the alarm.
        overheating = context.Data.T.Get() > (overheating ? maxTemp - overheatingHysteresis : maxTemp);
    }
    context.SetAlarm(alarm::Code::RoomOverheating, overheating);
}

void System::superviseAux(std::size_t index, const dtos::AuxAlarm& aux, double dt) {
    if (std::ranges::all_of(aux.Inputs, &std::string::empty, &dtos::AuxAlarmInput::Id)) return;

    double& timer = auxAlarmTimers[index];
    if (!std::ranges::all_of(aux.Inputs, [this](const auto& input) { return isActive(input); })) {
        timer = 0;
        context.Alarms.Clear(auxCodes[index]);
        return;
    }
    timer += dt;
    if (timer < aux.Delay) return;
    // Starting over makes a lasting condition set the alarm again after each further delay.
    timer = 0;
    context.Alarms.Set(auxCodes[index], {.Text = aux.Text});
}

/// The inputs are ANDed, so one that is not in use counts as active.
bool System::isActive(const dtos::AuxAlarmInput& input) const {
    const switchboard::Value* value = context.Data.LookupMapId(input.Id);
    // An "NC" input is active while it reads false, one of another polarity while it reads true.
    return !value || value->GetBool() != (input.Pol == "NC");
}

}  // namespace morva::sm::devices
