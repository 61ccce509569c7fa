#pragma once

#include <chrono>
#include <string>

#include "utils/text.h"

namespace morva::utils {

/// FormatDuration of the nearest multiple of `unit`; halves go away from zero.
inline std::string FormatRounded(std::chrono::nanoseconds duration, std::chrono::nanoseconds unit) {
    const auto half = duration.count() < 0 ? -unit / 2 : unit / 2;
    return FormatDuration((duration + half) / unit * unit);
}

}  // namespace morva::utils
