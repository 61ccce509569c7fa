#pragma once

#include <chrono>
#include <cstdint>

#include "utils/numeric.h"

namespace morva {

using namespace std::chrono_literals;

namespace platform {

using Duration = std::chrono::nanoseconds;

/// A moment on the monotonic clock: for durations, deadlines and ages.
using Time = std::chrono::steady_clock::time_point;

/// A moment on the wall clock, which can be set and can jump: for schedules and records.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

// Numbers from files and clients can be anything, so the conversions from them saturate, and low enough that sums and
// differences of their results cannot overflow: durations at 30 years, timestamps at 30,000.

constexpr Duration FromSeconds(double seconds) {
    constexpr std::int64_t limit = 1'000'000'000'000'000'000;
    return Duration(utils::Clamp(utils::ToInt<std::int64_t>(seconds * 1e9), -limit, limit));
}

template <class Rep, class Period>
constexpr double ToSeconds(std::chrono::duration<Rep, Period> duration) {
    return std::chrono::duration<double>(duration).count();
}

constexpr Timestamp FromUnix(std::int64_t seconds) {
    constexpr std::int64_t limit = 1'000'000'000'000;
    return Timestamp(std::chrono::seconds(utils::Clamp(seconds, -limit, limit)));
}

constexpr std::int64_t ToUnix(Timestamp at) {
    return std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
}

constexpr std::int64_t ToUnixMillis(Timestamp at) {
    return std::chrono::floor<std::chrono::milliseconds>(at).time_since_epoch().count();
}

/// at + duration, for a duration finer than a Timestamp; the plain sum would be in nanoseconds and end in 2262.
constexpr Timestamp Add(Timestamp at, Duration duration) {
    return at + std::chrono::floor<Timestamp::duration>(duration);
}

}  // namespace platform
}  // namespace morva
