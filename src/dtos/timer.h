#pragma once

#include <cstdint>
#include <string>

#include "codec/field.h"
#include "dtos/ranges.h"

namespace morva::dtos {

/// A kitchen timer, as browsers see it and as it is saved.
struct Timer {
    int Id = 0;
    std::int64_t Duration = 0;  // minutes
    std::int64_t Value = 0;     // seconds
    /// "stopped", "running", "paused", "completed" or "unknown"
    std::string State;
    /// What it is restored from: the Unix time at which it runs out or, when paused, its `Value`.
    std::int64_t N = 0;
    std::int64_t StartedAt = 0;
    bool IsGP = false;
    int GPIndex = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&Timer::Id, "id").Range(0, 1000),
                          Field(&Timer::Duration, "duration").Range(ranges::Minutes),
                          Field(&Timer::Value, "value").Range(ranges::Seconds).JsonOnly().OmitEmpty(),
                          Field(&Timer::State, "state"),
                          Field(&Timer::N, "N").Range(ranges::UnixTime).TomlOnly(),
                          Field(&Timer::StartedAt, "startedAt").Range(ranges::UnixTime).JsonOnly().OmitEmpty(),
                          Field(&Timer::IsGP, "isGP"),
                          Field(&Timer::GPIndex, "gpIndex").Range(0, 3).OmitEmptyInToml()};
    }
};

}  // namespace morva::dtos
