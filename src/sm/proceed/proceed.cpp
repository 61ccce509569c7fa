#include "sm/proceed/proceed.h"

#include <algorithm>
#include <cmath>

#include "utils/log.h"

namespace morva::sm::proceed {
namespace {

using Action = dtos::ProceedAction;

constexpr const char* continuePrompt = "prompts.click_to_continue";
constexpr auto promptPatience = 10min;

platform::Timestamp afterWholeSeconds(platform::Timestamp from, double seconds) {
    return platform::Add(from, platform::FromSeconds(std::trunc(seconds)));
}

}  // namespace

Result<> Check(const dtos::Proceed& rule) {
    const bool needsValue =
        rule.Action == Action::Duration || rule.Action == Action::CountdownAfterDoor || rule.Action == Action::Time;
    if (needsValue && !rule.Value) return Fail("proceed action {} needs a value", static_cast<int>(rule.Action));
    return {};
}

platform::Timestamp NextTimeOfDay(const platform::Zone& zone, platform::Timestamp after, double secondOfDay) {
    platform::Civil reading = zone.ToCivil(after).Midnight();
    reading.Second = utils::ToInt(secondOfDay);
    const platform::Timestamp today = zone.WallTime(reading).At;
    return today > after ? today : zone.WallTime(reading.AddDays(1)).At;
}

Controller::Controller(const Context& context, const devices::Door& door, const dtos::Proceed& rule,
                       const SavedState& saved)
    : context(context),
      door(door),
      action(rule.Action),
      value(rule.Value.value_or(0)),
      beginTime(saved.BeginTime != 0 ? platform::FromUnix(saved.BeginTime) : context.Clock.Wall()),
      showingMessage(saved.ShowingMessage),
      done(saved.Done) {
    if (action == Action::Duration) endTime = afterWholeSeconds(beginTime, value);
    if (action == Action::Time) endTime = NextTimeOfDay(context.Clock.LocalZone(), beginTime, value);
    if (action == Action::CountdownAfterDoor) {
        startCountdown(saved.Countdown > 0 ? saved.Countdown : std::max(1.0, value * 60));
        *endTime += 1s;
    }
}

void Controller::Visit(double dt, bool setpointReached) {
    if (done) return;
    switch (action) {
        case Action::OpenDoor:
            if (door.JustClosed()) return complete("Door closed");
            waitingOnDoor = !showingMessage;
            return;
        case Action::ButtonOnScreen:
            return ask();
        case Action::SetpointReached:
            if (setpointReached) complete("Setpoint reached");
            return;
        case Action::Duration:
        case Action::Time:
            if (context.Clock.Wall() >= *endTime) complete("Time or duration reached");
            return;
        case Action::CountdownAfterDoor:
            return countDown(dt);
        case Action::SkipToNextPhase:
            return;
    }
}

void Controller::End() {
    if (prompted) context.Prompts.Dismiss(PromptGroup, continuePrompt);
}

void Controller::ask() {
    if (std::exchange(prompted, true)) return;
    context.Prompts.Prompt({.Group = PromptGroup,
                            .Id = continuePrompt,
                            .Due = context.Clock.Wall() + promptPatience,
                            .Choices = {"OK"},
                            .Callback = lifetime.Bind([this](int) { done = true; })});
}

void Controller::countDown(double dt) {
    countdown -= dt;
    if (door.JustOpened()) endTime.reset();
    if (door.JustClosed()) startCountdown(value * 60);
    done = countdown <= 0;
}

void Controller::startCountdown(double seconds) {
    // Bounded, so that it can be saved.
    countdown = platform::ToSeconds(platform::FromSeconds(seconds));
    endTime = afterWholeSeconds(context.Clock.Wall(), countdown);
}

void Controller::complete(std::string_view reason) {
    Logf("[proceed] {}", reason);
    done = true;
}

double Controller::Progress() const {
    if (done || prompted) return 1;
    if (action == Action::CountdownAfterDoor) return std::clamp(1 - countdown / std::max(1.0, value * 60), 0.0, 1.0);
    if (!endTime || *endTime <= beginTime) return 1;
    return platform::ToSeconds(context.Clock.Wall() - beginTime) / platform::ToSeconds(*endTime - beginTime);
}

std::optional<platform::Duration> Controller::Remaning() const {
    if (countdown > 0) return platform::FromSeconds(std::trunc(countdown));
    if (!endTime) return std::nullopt;
    return *endTime - context.Clock.Wall();
}

SavedState Controller::Save() const {
    return {.BeginTime = platform::ToUnix(beginTime),
            .EndTime = endTime ? platform::ToUnix(*endTime) : 0,
            .Done = done,
            .Countdown = countdown};
}

}  // namespace morva::sm::proceed
