/*
 * Drives the cabinet from one periodic tick. Requests and configuration events are only stored
 * when they arrive; the tick takes them up first, then refreshes simulated data, checks that the
 * data is valid, lets the controllers fill a fresh Visitor and commits it. Start restores the last
 * mode before the write gate opens and the ticks begin, and Stop ends the ticks before it turns
 * the outputs off.
 */
#include "sm/engine.h"

#include "sm/aircycle/aircycle.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

constexpr auto tickInterval = 100ms;
constexpr auto slowTick = 250ms;
constexpr auto debugLineInterval = 5s;
/// By then the outputs have settled and are worth recording.
constexpr int ticksUntilStable = 10;

constexpr const char* promptGroup = "global";
constexpr const char* emergencyStopPrompt = "prompts.emergency_stop";

float toFloat(double value) {
    // Converting a double beyond float's range is undefined behaviour, so the value is clamped
    // first.
    constexpr double limit = std::numeric_limits<float>::max();
    return static_cast<float>(utils::Clamp(value, -limit, limit));
}

}  // namespace

Engine::Engine(const Context& context, dispatch::Dispatcher& dispatcher, Parts parts, StorageFactory makeStorage)
    : context(context),
      dispatcher(dispatcher),
      parts(parts),
      modes(context, parts.Devices, parts.Indication, parts.Sessions, std::move(makeStorage)),
      commands(context, modes, parts.Devices.Steampot, parts.Statistics),
      commit(context, parts.Devices.Steampot, context.Data.TakeOutputWriter()),
      runState(context, dispatcher, parts.Writer, tickInterval,
               [this] {
                   // A switch still waiting in the callback is taken up first, so that the run
                   // state is not saved without it.
                   takeModeSwitch();
                   return modes.Current();
               }),
      skipMarks(context) {}

void Engine::Start(bool afterUpdate) {
    context.Objects.AirCycleStatus.Clear();
    modes.Start();
    // Holds through the restore and the first tick, whose closing step lifts it.
    parts.Callback.Quiet = afterUpdate;
    if (auto restored = runState.Restore()) modes.Request(std::move(*restored));
    gate.Open();
    // A client may read, or a restore keep, the room's climate before the first tick.
    if (context.Data.Simulate.GetBool()) parts.Simulation.Begin();

    // Set just before the ticks begin, so that the first dt covers only the time since here.
    lastTick = context.Clock.Now();
    skipMarks.Start();
    configChanges = context.Config.Changes.Subscribe(
        "sm/configChange", dispatcher, [this](const config::Event& event) { configEvents.push_back(event); });
    ticking = dispatcher.Periodic(tickInterval, [this] { tick(); });
}

void Engine::Stop() {
    // Makes a second call, or one before Start, do nothing.
    if (!ticking.Active()) return;
    // Ticks end first: a later one could commit new outputs after AllOff.
    ticking.Stop();
    runState.Stop();
    gate.Close();
    configChanges = {};
    context.Data.Setpoints.Mode.Set(switchboard::ModeOff);
    commit.AllOff();
}

void Engine::Setpoints(double t, double h) const {
    if (ModeController* controller = modes.Controller()) controller->Setpoints(t, h);
}

void Engine::HandleProgramChange() {
    if (modes.HandleProgramChange()) TriggerSaveRunState();
}

void Engine::tick() {
    const platform::Time start = context.Clock.Now();
    const double dt = platform::ToSeconds(start - std::exchange(lastTick, start));
    Visitor visitor;
    // Runs on every way out of the tick, including the early return for missing data and an
    // exception from control.
    const utils::OnExit closing([&] {
        aircycle::SleepIfIdle(context, visitor);
        parts.Callback.Quiet = false;
    });

    watchEmergencyStop();
    takeRequests();
    if (context.Data.Simulate.GetBool()) {
        context.Data.SetValid(true);
        parts.Simulation.Run(dt);
    }
    if (!context.Data.Valid()) return safeDebug("[sm] WARNING: MISSING VALID DATA");
    control(dt, visitor);

    skipMarks.Follow();
    runState.Ticked();
    if (const auto took = context.Clock.Since(start); took > slowTick) {
        Logf("[sm] Cycle time warning: {}", utils::FormatDuration(took));
    }
    // Ticks without valid data have returned above and do not count. Ten valid ones are counted
    // and the eleventh sets the flag, after about a second.
    if (validTicks < ticksUntilStable) {
        ++validTicks;
    } else {
        context.Data.StateMachineStable = true;
    }
}

void Engine::watchEmergencyStop() {
    // The contact is closed in normal operation, so a mapped input that reads false means pressed.
    // The comparison below lets only a change through, which gives one prompt per press.
    const bool pressed = context.Data.EmergencyStop.IsMapped() && !context.Data.EmergencyStop.GetBool();
    if (pressed == std::exchange(emergencyStop, pressed)) return;
    if (pressed) {
        context.Prompts.Prompt<bool>({.Group = promptGroup, .Id = emergencyStopPrompt});
    } else {
        context.Prompts.Dismiss(promptGroup, emergencyStopPrompt);
    }
}

void Engine::takeRequests() {
    takeModeSwitch();
    // The exchange comes first in the condition, so the request is used up even when no controller
    // is there to take it.
    if (ModeController* controller = modes.Controller(); std::exchange(resetPid, false) && controller) {
        controller->ResetPID();
    }
    // Takes the whole list at once, so an event queued while these are handled waits for the next
    // tick and does not disturb the loop.
    for (const config::Event& event : std::exchange(configEvents, {})) {
        if (const auto* change = std::get_if<config::ChangeEvent>(&event)) {
            takeChange(*change);
        } else {
            parts.Callback.Programs.Delete(std::get<config::DeleteEvent>(event).Name);
            modes.ProgramDeleted();
        }
    }
}

void Engine::takeModeSwitch() {
    if (auto request = std::exchange(parts.Callback.Requested, std::nullopt)) modes.Request(std::move(*request));
}

void Engine::takeChange(const config::ChangeEvent& change) {
    if (const Program saved = SavedProgram(change); IsSome(saved)) {
        const utils::Halves name = utils::Cut(change.Name, "/");
        // Replace hands back the program it displaces, which ProgramSaved needs beside the new
        // one. An empty old program means a new one, which is not logged as replaced.
        const Program old = parts.Callback.Programs.Replace(change.Name, saved);
        if (modes.ProgramSaved(name.After, old, saved)) TriggerSaveRunState();
        if (IsSome(old)) Logf("[sm] Replaced config for {} program {}", name.Before, utils::Quote(name.After));
    } else if (change.As<dtos::GeneralConfig>()) {
        modes.GeneralConfigSaved();
    } else if (const auto schedule = change.As<dtos::SimpleSchedule>()) {
        automatic::Controller* program = modes.Automatic();
        // A schedule that the skip marks saved themselves is no news to a running program; it is
        // passed on only when the program is in no phase.
        if (program && (!skipMarks.SavedHere(schedule) || program->Status().Phase == dtos::Phase::None))
            program->ScheduleChanged();
    }
}

void Engine::control(double dt, Visitor& visitor) {
    context.Alarms.CurrentT = toFloat(context.Data.T.Get());
    context.Alarms.CurrentH = toFloat(context.Data.H.Get());
    try {
        if (modes.Follow()) {
            TriggerSaveRunState();
            context.Persist.DB().TriggerDatabasePersist();
        }
        visitControllers(dt, visitor);
    } catch (...) {
        // A fault that comes back on every tick would otherwise leave a heater on, past all the safety layers.
        commit.AllOff();
        throw;
    }
    // This only logs; the stop itself travels to the commit in visitor.EmergencyStop.
    if (emergencyStop) safeDebug("[sm] Emergency stop is active, zeroing all outputs");
    commit.Commit(visitor, dt);
    if (parts.Devices.Door.JustOpened()) context.Prompts.Dismiss(promptGroup, "prompts.program_completed");
}

// The order matters because later devices read what earlier ones wrote: the steam pot, for one,
// acts on visitor.RequestSteam. Overheating is filled in beforehand from the last result, since
// System leaves the visitor untouched on ticks between its passes.
void Engine::visitControllers(double dt, Visitor& visitor) {
    Devices& devices = parts.Devices;
    visitor.ExternalAlarm = context.Alarms.NumUnacknowledged() > 0;
    visitor.TimerExpired = parts.Timers.Expired();
    visitor.RoomOverheating = devices.System.RoomOverheating();
    visitor.EmergencyStop = emergencyStop;
    followWorkmode(visitor);

    devices.Door.Visit(dt, visitor);
    modes.Visit(dt, visitor);
    devices.System.Visit(dt, visitor);
    devices.Light.Visit(dt, visitor);
    devices.DoorFrameHeater.Visit(dt, visitor);
    devices.FloorHeater.Visit(dt, visitor);
    devices.Steampot.Visit(dt, visitor);
    devices.Cooler.Visit(dt, visitor);
    devices.ExtSteam.Visit(dt, visitor);
    parts.Indication.Visit(dt);
}

void Engine::followWorkmode(Visitor& visitor) {
    const bool active = parts.Timers.IsWorkmodeActive();
    visitor.Meta.WorkmodeActive = active;
    // The exchange stands first so that the flag is updated on every tick, whatever the mode. Only
    // the start of the timer cancels a defrost; one that begins later is left alone.
    if (!std::exchange(workmodeWasActive, active) && active && modes.IsStorage()) {
        Logf("[sm] Workmode timer started - cancelling defrost");
        std::ignore = modes.Controller()->Command("defrost.stop");
    }
}

void Engine::safeDebug(std::string_view line) {
    // All messages share one timestamp, so a different line within the five seconds is dropped
    // too.
    if (lastDebugLine && context.Clock.Since(*lastDebugLine) < debugLineInterval) return;
    lastDebugLine = context.Clock.Now();
    Logf("{}", line);
}

}  // namespace morva::sm
