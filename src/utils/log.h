#pragma once

#include <functional>
#include <string_view>

#include <fmt/core.h>

namespace morva {
namespace utils {

/// Receives each log line, on the thread that logs it.
using LogSink = std::function<void(std::string_view line)>;

/// Replaces the program's one log sink and returns the previous one. Without a sink nothing is logged.
LogSink SetLogSink(LogSink sink);

void LogFormatted(fmt::string_view format, fmt::format_args args);

}  // namespace utils

/// Logs one line, from any thread. The line begins with its component: Logf("[storage] Step {}", step).
template <class... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
    utils::LogFormatted(format, fmt::make_format_args(args...));
}

}  // namespace morva
