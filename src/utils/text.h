#pragma once

#include <charconv>
#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace morva::utils {

/// The text in double quotes, with backslash escapes for quotes, control characters and invalid UTF-8.
std::string Quote(std::string_view text);

/// "250ms", "1.5s", "15m0s", "1h0m0s"
std::string FormatDuration(std::chrono::nanoseconds duration);

template <class Range>
std::string Join(const Range& items, std::string_view separator) {
    std::string text;
    std::string_view before;
    for (const auto& item : items) {
        text += fmt::format("{}{}", before, item);
        before = separator;
    }
    return text;
}

/// "[a b]"
template <class Range>
std::string FormatList(const Range& items) {
    return fmt::format("[{}]", Join(items, " "));
}

// The views that these return point into their argument.

std::string_view Trim(std::string_view text, std::string_view characters = " \t\n\v\f\r");

/// The pieces between the separators; always at least one.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator);

/// The runs of characters between white space.
std::vector<std::string_view> Words(std::string_view text);

struct Halves {
    std::string_view Before;
    std::string_view After;
    bool Found = false;
};

/// Cuts at the first separator; without one, everything is `Before`.
Halves Cut(std::string_view text, std::string_view separator);

inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Letter case is ASCII's, whatever the locale.

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

/// The number that is the whole text, if it fits T.
template <std::integral T = int>
std::optional<T> ParseInt(std::string_view text, int base = 10) {
    if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// The finite number that is the whole text.
std::optional<double> ParseDouble(std::string_view text);

struct CodePoint {
    char32_t Value = 0;
    std::size_t Length = 0;
    bool Valid = false;
};

/// The first character of a text that is not empty. A byte that begins no valid UTF-8 is U+FFFD of length 1.
CodePoint FirstCodePoint(std::string_view text);

/// The first `count` characters.
std::string_view FirstCharacters(std::string_view text, std::size_t count);

/// Unicode's white space, such as the no-break and ideographic spaces that a phone's keyboard may put in.
bool IsUnicodeSpace(char32_t character);

/// The runs of characters between white space of any kind.
std::vector<std::string_view> UnicodeWords(std::string_view text);

/// Without white space of any kind at either end.
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace morva::utils
