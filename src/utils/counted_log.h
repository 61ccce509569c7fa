#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "utils/log.h"

namespace morva::utils {

/// Keeps what a crowd of clients does to a line or two a minute: the first line of a kind is logged, and those that
/// follow it are counted, all kinds together told as one line a minute for as long as they go on. Safe to use from
/// any thread.
class CountedLog {
public:
    /// `component` begins the line of the counts, as in "[backup]".
    explicit CountedLog(std::string component) : component(std::move(component)) {}

    /// `kind` names the lines in the count's line, such as "uploads refused".
    template <class... Args>
    void Logf(std::string_view kind, fmt::format_string<Args...> format, Args&&... args) {
        if (due(kind)) morva::Logf(format, std::forward<Args>(args)...);
    }

    /// Tells what was counted since the last time, and forgets the kinds that were quiet meanwhile, whose next line
    /// is logged again. Called once a minute.
    void Tell();

private:
    bool due(std::string_view kind);

    const std::string component;
    std::mutex mutex;
    /// What each kind that has been logged has had since, in order of the kinds' names.
    std::map<std::string, std::size_t, std::less<>> counted;
};

/// Through the log when it is given, else one by one.
template <class... Args>
void LogCounted(CountedLog* log, std::string_view kind, fmt::format_string<Args...> format, Args&&... args) {
    if (log) {
        log->Logf(kind, format, std::forward<Args>(args)...);
    } else {
        morva::Logf(format, std::forward<Args>(args)...);
    }
}

}  // namespace morva::utils
