#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace morva::utils {

/// A broken assumption. It ends the job or task that meets it, not the process.
class Fault : public std::logic_error {
public:
    explicit Fault(const std::string& text);

    /// Where it was thrown; `addr2line -e morva` turns the offsets into lines.
    const std::string& Stack() const { return stack; }

private:
    std::string stack;
};

template <class... Args>
void Assert(bool condition, fmt::format_string<Args...> format, Args&&... args) {
    if (!condition) throw Fault(fmt::format(format, std::forward<Args>(args)...));
}

[[noreturn]] void AssertNotReached();

/// The value of a Result without which the running job cannot go on.
template <class T>
T Must(Result<T> result) {
    if (!result) throw Fault(result.error().Text);
    return detail::Unwrap(std::move(result));
}

/// Runs `work`. What it throws is logged as "[component] Panic" with a stack trace and returned as the failure.
Result<> Guard(std::string_view component, const std::function<void()>& work);

}  // namespace morva::utils
