/*
 * Connects the browsers' calls for commands, manual outputs, the buzzer, the display, the touch
 * panel and shutdown to the equipment and control code. Brightness, touch resets and the time
 * zones are handed to context.Tasks, while the other calls do their work inside the hook. Many of
 * the lambdas hold the context by reference, so it has to outlive them. What lasts from one call
 * to the next sits in two captures: the time of the last touch reset and the result that an obeyed
 * shutdown leaves open.
 */
#include "equipment/equipment.h"
#include "hmi/settings/methods.h"
#include "platform/signals.h"
#include "platform/tzdata.h"
#include "sm/control.h"
#include "utils/log.h"
#include "utils/version.h"

namespace morva::hmi {
namespace {

using Caller = const ws::HookContext&;

// Both limits are accepted values. The messages in setBrightness repeat them as plain text, so
// change them together.
constexpr int minBrightnessPercent = 20;
constexpr int maxBrightnessPercent = 100;
constexpr auto minTimeBetweenTouchResets = 30s;

bool isOff(const Context& context) {
    return context.Equipment.Switchboard.Data.Setpoints.Mode.Get() == switchboard::ModeOff;
}

Result<> setOutput(const Context& context, Caller caller, const std::string& address, int index) {
    // Callers count outputs from 0, messages and the log from 1. The index is widened before the
    // addition because the largest int plus one would overflow.
    const std::int64_t number = std::int64_t{index} + 1;
    if (!isOff(context)) return Fail("Output {} can only be set in OFF mode", number);
    if (index < 0) return Fail("invalid output index {}", index);
    Logf("[hmi] Client #{}: SetOutput {}", caller.SessionId, number);
    return context.Equipment.Switchboard.Buses.SetOutputOverride(address, index);
}

// There is no result to return, so a call outside OFF mode, or with an index below -1, is dropped
// without telling the caller.
void unsetOutput(const Context& context, Caller caller, const std::string& address, int index) {
    // -1 is every output.
    if (!isOff(context) || index < -1) return;
    // A call for all outputs shows up in the log as output 0, from -1 + 1.
    Logf("[hmi] Client #{}: UnsetOutput {}", caller.SessionId, std::int64_t{index} + 1);
    context.Equipment.Switchboard.Buses.UnsetOutputOverride(address, index);
}

ws::Deferred<> setBrightness(const Context& context, Caller caller, std::int64_t percent) {
    // IsLocal is copied now because the job may run after the hook has returned, when the caller's
    // context need not exist any more.
    return ws::Defer(context.Tasks, [&context, local = caller.Client.IsLocal, percent]() -> Result<> {
        if (!local) return {};
        if (percent < minBrightnessPercent || percent > maxBrightnessPercent) {
            Logf("[hmi] Brightness must be between 20 and 100");
            return Fail("Brightness must be between 20 and 100");
        }
        // Scales percent to a level of at most 255. The added half rounds to the nearest level
        // once the fraction is dropped: 20 gives 51.5 and so 51, 100 gives 255.5 and so 255.
        const int level = utils::ToInt(2.55F * static_cast<float>(percent) + 0.5F);
        return context.Equipment.Display.SetBrightness(level, context.Tasks.StopToken());
    });
}

void reportCrazyTouch(const Context& context, std::optional<platform::Time>& lastReset) {
    const platform::Time now = context.Dispatcher.Clock().Now();
    // A dropped report does not move lastReset, so steady reports cannot put off the next reset:
    // after one at 0 s, a report at 29 s is ignored and one at 30 s resets again.
    if (lastReset && now - *lastReset < minTimeBetweenTouchResets) return;
    lastReset = now;
    Logf("[waveshare] Crazy touch detected by client, resetting USB");
    context.Tasks.Post([&touch = context.Equipment.Touch] { touch.ResetTouchUSBAndLog("crazy touch detected"); });
}

/// A refusal is answered as a success, so an obeyed call is never answered: the unit's own browser would take an answer
/// for the refusal. `unanswered` is never kept.
ws::LongResult<> shutdown(Caller caller, const ws::LongResult<>& unanswered) {
    if (!caller.Client.OnTheUnit()) {
        Logf("[hmi] Client #{}: refused to shut down", caller.SessionId);
        const ws::LongResult<> refused;
        refused.Resolve({});
        return refused;
    }
    platform::RequestTermination();
    return unanswered;
}

}  // namespace

void RegisterHardwareMethods(const Context& context) {
    ws::Methods& methods = context.Clients.Methods;

    // Logged before it runs, so a command that the engine refuses leaves a trace too.
    methods.HookInvoke("Run", [&context](const std::string& command) {
        Logf("[hmi] Command {}", utils::Quote(command));
        return context.Control.Engine.Command(command);
    });
    methods.HookInvoke("SetOutput", [&context](Caller caller, const std::string& address, int index) {
        return setOutput(context, caller, address, index);
    });
    methods.HookInvoke("UnsetOutput", [&context](Caller caller, const std::string& address, int index) {
        unsetOutput(context, caller, address, index);
    });
    methods.HookInvoke("PlayBeepSample", context.Equipment.Switchboard.Buses, &switchboard::Wiring::PlayBeepSample);

    methods.HookInvoke("SetBrightness", [&context](Caller caller, std::int64_t percent) {
        return setBrightness(context, caller, percent);
    });
    // The shared pointer gives the lambda a time it can change although its captures are const,
    // and one limit that holds for all clients together.
    methods.HookInvoke("ReportCrazyTouch", [&context, lastReset = std::make_shared<std::optional<platform::Time>>()] {
        reportCrazyTouch(context, *lastReset);
    });
    methods.HookInvoke("Shutdown",
                       [unanswered = ws::LongResult<>()](Caller caller) { return shutdown(caller, unanswered); });
    methods.HookInvoke("GetVersion", [] { return utils::Version(); });
    methods.HookInvoke("GetTimezones", [&context] {
        return ws::Defer<platform::ZonesByAbbreviation>(context.Tasks, platform::GetTimezones);
    });
    methods.HookInvoke(
        "Log", [](Caller caller, const std::string& text) { Logf("[hmi] Client #{}: {}", caller.SessionId, text); });
}

}  // namespace morva::hmi
