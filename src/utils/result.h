#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <tl/expected.hpp>

namespace morva {

/// An expected failure: a plain English text that ends with its cause.
struct Error {
    std::string Text;
    /// The innermost cause, for the few callers that act on it. Wrapping keeps it.
    std::error_code Code;

    bool Is(std::errc condition) const { return Code == condition; }
    bool IsNotFound() const { return Is(std::errc::no_such_file_or_directory); }
    bool operator==(const Error&) const = default;
};

template <class T = void>
struct [[nodiscard]] Result : tl::expected<T, Error> {
    using tl::expected<T, Error>::expected;
};

/// Converts to any Result.
using Failure = tl::unexpected<Error>;

template <class... Args>
[[nodiscard]] Failure Fail(fmt::format_string<Args...> format, Args&&... args) {
    return Failure(Error{fmt::format(format, std::forward<Args>(args)...)});
}

/// Passes a failure on unchanged.
[[nodiscard]] inline Failure Fail(Error error) {
    return Failure(std::move(error));
}

/// "<text>: <cause>"
template <class... Args>
[[nodiscard]] Failure Wrap(const Error& cause, fmt::format_string<Args...> format, Args&&... args) {
    return Failure(Error{fmt::format(format, std::forward<Args>(args)...) + ": " + cause.Text, cause.Code});
}

/// The failure of a system call, such as "open ./data/config.toml: no such file or directory".
[[nodiscard]] Failure FailSystem(std::error_code code, std::string_view operation, std::string_view subject = {});

/// The same for the call that has just set errno.
[[nodiscard]] Failure FailErrno(std::string_view operation, std::string_view subject = {});

}  // namespace morva

/// Yields the value of a Result, or returns its failure from the calling function. Not for coroutines.
#define TRY(...)                                                              \
    __extension__({                                                           \
        auto morvaTried = (__VA_ARGS__);                                      \
        if (!morvaTried) return ::morva::Fail(std::move(morvaTried.error())); \
        ::morva::detail::Unwrap(std::move(morvaTried));                       \
    })

namespace morva::detail {

template <class T>
T Unwrap(Result<T>&& result) {
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace morva::detail

template <>
struct fmt::formatter<morva::Error> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    auto format(const morva::Error& error, format_context& context) const {
        return fmt::format_to(context.out(), "{}", error.Text);
    }
};
