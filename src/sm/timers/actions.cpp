#include "sm/timers/actions.h"

#include "utils/log.h"

namespace morva::sm::timers {
namespace {

constexpr auto defaultPulse = 5s;

}  // namespace

Actions::Actions(const Context& context, dispatch::Dispatcher& dispatcher)
    : context(context),
      dispatcher(dispatcher),
      outputs{{{&context.Data.AuxTimer1},
               {&context.Data.AuxTimer2},
               {&context.Data.AuxTimer3},
               {&context.Data.AuxTimer4}}} {}

const dtos::GPTimerConfig* Actions::slotOf(const Timer& timer, const dtos::GeneralConfig& config) {
    return timer.GPIndex >= 0 && timer.GPIndex < std::ssize(config.GPTimers) ? &config.GPTimers[timer.GPIndex]
                                                                             : nullptr;
}

Actions::Output* Actions::outputOf(const Timer& timer) {
    return timer.GPIndex >= 0 && timer.GPIndex < std::ssize(outputs) ? &outputs[timer.GPIndex] : nullptr;
}

void Actions::Follow(const Timer& timer) {
    const auto config = context.Config.General();
    const dtos::GPTimerConfig* slot = slotOf(timer, *config);
    if (!slot) {
        return Logf("[timers] GP timer {}: GPIndex {} out of range (GPTimers length: {})", timer.Id, timer.GPIndex,
                    config->GPTimers.size());
    }
    Output* output = outputOf(timer);
    if (!output) return;

    // An output whose slot has been given another action is let go once, and then left to that action.
    const bool tied = slot->Action == dtos::GPTimerAction::ControlOutput;
    const bool hold = tied && timer.State == State::Running;
    if (std::exchange(output->Held, hold) || tied) output->Value->SetBool(hold);
}

void Actions::Completed(const Timer& timer) {
    const auto config = context.Config.General();
    const dtos::GPTimerConfig* slot = slotOf(timer, *config);
    Output* output = outputOf(timer);
    if (!slot || !output || slot->Action != dtos::GPTimerAction::PulseOutputWhenDone) return;

    const auto length = slot->PulseDuration > 0 ? std::chrono::seconds(slot->PulseDuration) : defaultPulse;
    output->Value->Set(1);
    output->Pulse = dispatcher.After(length, [value = output->Value] { value->Set(0); });
}

bool Actions::HoldsWorkmode(const Timer& timer) const {
    if (!timer.IsGP || timer.State != State::Running) return false;
    const auto config = context.Config.General();
    const dtos::GPTimerConfig* slot = slotOf(timer, *config);
    return slot && slot->Action == dtos::GPTimerAction::WorkMode;
}

}  // namespace morva::sm::timers
