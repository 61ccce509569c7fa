#include "hmi/settings/methods.h"
#include "hmi/settings/saved.h"
#include "sm/control.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

using dtos::GPTimerAction;
using Configs = std::vector<dtos::GPTimerConfig>;

constexpr int maxPulseSeconds = 3600;
constexpr std::size_t maxNameBytes = 12;

bool isKnown(GPTimerAction action) {
    return action >= GPTimerAction::None && action <= GPTimerAction::PulseOutputWhenDone;
}

/// Never in the middle of a character.
std::string shortened(std::string_view name) {
    std::size_t characters = maxNameBytes;
    while (utils::FirstCharacters(name, characters).size() > maxNameBytes) --characters;
    return std::string(utils::FirstCharacters(name, characters));
}

Configs getGPTimerConfigs(const config::Store& config) {
    const Configs defaults = dtos::DefaultGPTimers();
    Configs timers = config.General()->GPTimers;
    if (timers.size() != defaults.size()) {
        Logf("[hmi] GPTimers corrupted or missing, returning defaults");
        timers = defaults;
    }
    for (std::size_t i = 0; i < timers.size(); ++i) {
        dtos::GPTimerConfig& timer = timers[i];
        if (!isKnown(timer.Action)) {
            Logf("[hmi] Invalid action {} for GP timer {}, resetting to 0", static_cast<int>(timer.Action), i);
            timer.Action = GPTimerAction::None;
        }
        if (timer.Name.empty()) timer.Name = defaults[i].Name;
        if (timer.PulseDuration < 1 || timer.PulseDuration > maxPulseSeconds)
            timer.PulseDuration = defaults[i].PulseDuration;
    }
    return timers;
}

Result<> saveGPTimerConfigs(const Context& context, Configs timers) {
    const Configs defaults = dtos::DefaultGPTimers();
    if (timers.size() != defaults.size()) return Fail("must provide exactly 4 GP timer configs");
    for (std::size_t i = 0; i < timers.size(); ++i) {
        dtos::GPTimerConfig& timer = timers[i];
        if (!isKnown(timer.Action)) {
            const int action = static_cast<int>(std::exchange(timer.Action, GPTimerAction::None));
            Logf("[hmi] Clamping {} action {} to 0 for GP timer index {}", action < 0 ? "negative" : "invalid", action,
                 i);
        }
        if (timer.Action == GPTimerAction::None) context.Control.Timers.StopGPTimerByIndex(static_cast<int>(i));
        timer.PulseDuration =
            timer.PulseDuration < 1 ? defaults[i].PulseDuration : std::min(timer.PulseDuration, maxPulseSeconds);
        timer.Name = timer.Name.empty() ? defaults[i].Name : shortened(timer.Name);
    }

    dtos::GeneralConfig config = *context.State.Config.General();
    config.GPTimers = timers;
    TRY(context.State.Config.SaveConfig(std::move(config)));
    context.Clients.Sessions.Broadcast("GPTimerConfigsChanged", timers);
    return {};
}

}  // namespace

void RegisterGPTimerMethods(const Context& context) {
    ws::Methods& methods = context.Clients.Methods;
    methods.HookInvoke("GetGPTimerConfigs", [&context] { return getGPTimerConfigs(context.State.Config); });
    methods.HookInvoke("SaveGPTimerConfigs", [&context](Configs timers) {
        return AnswerOnceTried(context.State.Writer, saveGPTimerConfigs(context, std::move(timers)));
    });
}

}  // namespace morva::hmi
