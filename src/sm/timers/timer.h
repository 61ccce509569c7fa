#pragma once

#include <cstdint>
#include <string>

#include "dtos/timer.h"

namespace morva::sm::timers {

enum class State { Stopped, Running, Paused, Completed };

/// One countdown. It runs against the wall clock, so that it goes on through a restart. Times are Unix seconds.
struct Timer {
    int Id = 0;
    timers::State State = State::Stopped;
    std::int64_t Minutes = 0;
    /// Seconds elapsed.
    std::int64_t Value = 0;
    /// When an uninterrupted run would have started.
    std::int64_t StartedAt = 0;
    /// A general-purpose timer, which belongs to the configuration's slot `GPIndex`.
    bool IsGP = false;
    int GPIndex = 0;

    static Timer Restore(const dtos::Timer& saved, std::int64_t now);
    dtos::Timer ToRecord() const;
    /// For the log.
    std::string String() const;

    void SetMinutes(std::int64_t minutes);
    std::int64_t Seconds() const { return Minutes * 60; }

    void Start(std::int64_t now);
    void Resume(std::int64_t now);
    void Stop();
};

}  // namespace morva::sm::timers
