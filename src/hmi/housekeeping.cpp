/*
 * Saves the switchboard's and the simulation's state every 15 minutes, and at once when a look at
 * the mode each second finds it changed. It also keeps a processor reading going that arms its own
 * next timer. That reading is taken in the task pool, and its result is posted back to the
 * dispatcher before it touches the table.
 */
#include "hmi/housekeeping.h"

#include "equipment/equipment.h"
#include "raspberry/system_info.h"
#include "sm/control.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

constexpr auto saveInterval = 15min;
constexpr auto cpuInterval = 5s;

}  // namespace

Housekeeping::Housekeeping(const Context& context)
    : context(context),
      lastMode(context.Equipment.Switchboard.Data.Setpoints.Mode.Get()),
      saving(context.Dispatcher.Periodic(saveInterval, [this] { saveState(); })),
      watchingMode(context.Dispatcher.Periodic(1s, [this] { saveIfModeChanged(); })) {
    readCpuInformation();
}

void Housekeeping::saveState() {
    if (const Result<> saved = context.Equipment.Switchboard.SaveState(); !saved) {
        Logf("[hmi] switchboard.SaveState failed: {}", saved.error());
    }
    if (const Result<> saved = context.Control.Simulation.SaveState(); !saved) {
        Logf("[hmi] simulation.SaveState failed: {}", saved.error());
    }
}

/// The saved mode decides whether a power cut raises an alarm, so it cannot wait for the next quarter of an hour.
void Housekeeping::saveIfModeChanged() {
    const double mode = context.Equipment.Switchboard.Data.Setpoints.Mode.Get();
    // The new mode is remembered before the save, so one change leads to one save, even if that
    // save fails.
    if (std::exchange(lastMode, mode) != mode) saveState();
}

void Housekeeping::readCpuInformation() {
    auto show = lifetime.Bind([this](const raspberry::SystemInfo& info) {
        switchboard::TheData& data = context.Equipment.Switchboard.Data;
        if (info.CPUTemperature) data.CPUTemp.Set(*info.CPUTemperature);
        if (info.CPUSpeed) data.CPUSpeed.Set(*info.CPUSpeed);
        // The next reading is armed after this one has been shown, so a slow command stretches the
        // interval instead of letting readings pile up.
        nextCpuReading = context.Dispatcher.After(cpuInterval, [this] { readCpuInformation(); });
    });
    context.Tasks.Post([context = context, show] {
        context.Dispatcher.Post(
            std::bind_front(show, raspberry::GetSystemInfo(context.Commands, context.Tasks.StopToken())));
    });
}

}  // namespace morva::hmi
