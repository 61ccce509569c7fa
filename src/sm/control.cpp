/*
 * Wires the parts of the climate control together and keeps their start back as a stored job. The
 * first client and the patience timer both lead to startIfWaiting(), and whichever comes first
 * takes the job out and runs it.
 */
#include "sm/control.h"

#include "sm/storage/controller.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

constexpr auto firstClientPatience = 1min;

}  // namespace

// The members are made in the order of their declaration in the header, not of this list. Context
// holds references to `random` and `callback`, and the parts after it take Context and one
// another, so moving a declaration can hand out something not yet made.
Control::Control(dispatch::Dispatcher& dispatcher, dispatch::Executor& reads, State& state, Clients& clients,
                 switchboard::Switchboard& switchboard, std::uint64_t seed)
    : dispatcher(dispatcher),
      random(seed),
      callback(state),
      Context{.Clock = dispatcher.Clock(),
              .Data = switchboard.Data,
              .Config = state.Config,
              .Alarms = state.Alarms,
              .Persist = state.Persist,
              .Objects = clients.Objects,
              .Prompts = clients.Prompts,
              .Main = callback,
              .Random = random,
              .DataDir = state.DataDir},
      DefrostExperience(Context, dispatcher, reads),
      Indication(Context, Devices, [&switchboard](int pattern) { switchboard.Buses.Beep(pattern); }),
      Timers(Context, dispatcher, clients, [this](bool expired) { Indication.TimerCompleted(expired); }),
      Simulation(Context, state.Writer),
      Engine(Context, dispatcher,
             {callback, Devices, Indication, Timers, Simulation, switchboard.Stats, clients.Sessions, state.Writer},
             [this](const StorageOptions& options) {
                 return std::make_unique<storage::Controller>(Context, Devices, DefrostExperience, options);
             }),
      Watchdog(dispatcher, state.Alarms),
      autoStart(Context, dispatcher, state.Files) {
    clients.Methods.HookInvoke("GetCurvePoints", [](double startTemp, double endTemp, dtos::ThawingCurve curve,
                                                    double factor, int seconds, int steps) {
        return curves::GetCurvePoints({curve, startTemp, endTemp, factor, seconds}, steps);
    });
    clients.Methods.HookInvoke("FindAutoProgramCandidate", [this] {
        return automatic::FindCandidate(*Context.Config.SimpleSchedule(), Context.Clock);
    });
}

void Control::StartWithFirstClient(StartOptions options, dispatch::Job started) {
    DefrostExperience.Learned.LoadAdaptiveFactors();
    // Options and `started` are held by value, because the job may run long after this call has
    // returned.
    start = [this, options, started = std::move(started)] {
        autoStart.Start();
        if (options.HardwareWatchdog) Watchdog.Start(OpenWatchdogDevice(), options.SystemdWatchdog);
        Engine.Start(options.AfterUpdate);
        if (started) started();
    };
    // A client may have come before this call. FirstClientConnected() has then only set the flag,
    // and no timer is needed.
    if (clientConnected) return FirstClientConnected();
    patience =
        dispatcher.After(firstClientPatience, [this] { startIfWaiting("No first client connected after 1 minute"); });
}

void Control::FirstClientConnected() {
    clientConnected = true;
    startIfWaiting("First client connected");
}

void Control::startIfWaiting(std::string_view occasion) {
    // Nothing is stored before StartWithFirstClient() or once the start has been made, so later
    // clients and a late timer end here.
    if (!start) return;
    Logf("[main] {}, starting state machine", occasion);
    // The job is taken out before it runs, so a call that comes back here meanwhile cannot start
    // everything twice.
    std::exchange(start, nullptr)();
}

void Control::SaveState() {
    // A failure here does not keep the simulation state from being saved.
    if (const auto saved = Engine.SaveRunState(); !saved) Logf("[main] Error saving run state: {}", saved.error());
    if (const auto saved = Simulation.SaveState(); !saved)
        Logf("[main] Error saving simulation state: {}", saved.error());
}

}  // namespace morva::sm
