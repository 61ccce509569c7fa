#include "sm/timers/timer.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>

namespace morva::sm::timers {
namespace {

constexpr std::array stateNames{"stopped", "running", "paused", "completed"};

/// Far beyond any use, and small enough that no sum of minutes or seconds overflows.
std::int64_t bounded(std::int64_t number) {
    return std::clamp<std::int64_t>(number, 0, 1'000'000'000'000);
}

const char* name(State state) {
    return stateNames[static_cast<std::size_t>(state)];
}

}  // namespace

Timer Timer::Restore(const dtos::Timer& saved, std::int64_t now) {
    Timer timer{.Id = saved.Id, .Minutes = bounded(saved.Duration), .IsGP = saved.IsGP, .GPIndex = saved.GPIndex};
    if (saved.State == name(State::Paused)) {
        timer.State = State::Paused;
        timer.Value = bounded(saved.N);
    } else if (saved.State == name(State::Running)) {
        // One that seems not to have started yet shows that the clock has gone back.
        timer.Value = std::max<std::int64_t>(now + timer.Seconds() - bounded(saved.N), 0);
        if (timer.Value > 0) timer.Resume(now);
    }
    return timer;
}

dtos::Timer Timer::ToRecord() const {
    return {.Id = Id,
            .Duration = Minutes,
            .Value = Value,
            .State = name(State),
            .N = State == State::Running  ? StartedAt + Seconds()
                 : State == State::Paused ? Value
                                          : 0,
            .StartedAt = StartedAt,
            .IsGP = IsGP,
            .GPIndex = IsGP ? GPIndex : 0};
}

std::string Timer::String() const {
    return fmt::format("Timer{{Id:{}, Duration:{}s}}", Id, Seconds());
}

void Timer::SetMinutes(std::int64_t minutes) {
    Minutes = bounded(minutes);
}

void Timer::Start(std::int64_t now) {
    Value = 0;
    Resume(now);
}

void Timer::Resume(std::int64_t now) {
    State = State::Running;
    StartedAt = now - Value;
}

void Timer::Stop() {
    State = State::Stopped;
    Value = 0;
    StartedAt = 0;
}

}  // namespace morva::sm::timers
