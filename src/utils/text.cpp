#include "utils/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace morva::utils {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// value / 10^digits, without trailing zeros.
std::string decimal(std::uint64_t value, std::size_t digits) {
    std::string text = fmt::format("{:0{}}", value, digits + 1);
    text.insert(text.size() - digits, ".");
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string Quote(std::string_view text) {
    constexpr std::string_view escaped = "\a\b\f\n\r\t\v\\\"";
    constexpr std::string_view letters = "abfnrtv\\\"";
    std::string quoted = "\"";
    while (!text.empty()) {
        const CodePoint point = FirstCodePoint(text);
        if (const auto index = escaped.find(text.front()); index != std::string_view::npos) {
            quoted += {'\\', letters[index]};
        } else if (!point.Valid || point.Value < 0x20 || point.Value == 0x7f) {
            quoted += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
        } else {
            quoted += text.substr(0, point.Length);
        }
        text.remove_prefix(point.Length);
    }
    return quoted + '"';
}

std::string FormatDuration(std::chrono::nanoseconds duration) {
    constexpr std::uint64_t second = 1'000'000'000;
    constexpr std::uint64_t minute = 60 * second;
    constexpr std::uint64_t hour = 60 * minute;

    const bool negative = duration.count() < 0;
    const auto bits = static_cast<std::uint64_t>(duration.count());
    const std::uint64_t nanos = negative ? -bits : bits;
    std::string text = negative ? "-" : "";
    if (nanos == 0) return "0s";
    if (nanos < 1'000) return text + decimal(nanos, 0) + "ns";
    if (nanos < 1'000'000) return text + decimal(nanos, 3) + "µs";
    if (nanos < second) return text + decimal(nanos, 6) + "ms";
    if (nanos >= hour) text += fmt::format("{}h", nanos / hour);
    if (nanos >= minute) text += fmt::format("{}m", nanos % hour / minute);
    return text + decimal(nanos % minute, 9) + "s";
}

std::string_view Trim(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return text.substr(text.size());
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

Halves Cut(std::string_view text, std::string_view separator) {
    const auto at = text.find(separator);
    if (separator.empty() || at == std::string_view::npos) return {text, text.substr(text.size()), false};
    return {text.substr(0, at), text.substr(at + separator.size()), true};
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (Halves halves{.After = text, .Found = true}; halves.Found;) {
        halves = Cut(halves.After, separator);
        pieces.push_back(halves.Before);
    }
    return pieces;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    for (text = Trim(text); !text.empty(); text = Trim(text.substr(words.back().size()))) {
        words.push_back(text.substr(0, text.find_first_of(" \t\n\v\f\r")));
    }
    return words;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    return Join(Split(text, from), to);
}

std::string ToLower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), lower);
    return result;
}

std::string ToUpper(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), upper);
    return result;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, lower, lower);
}

std::optional<double> ParseDouble(std::string_view text) {
    if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

CodePoint FirstCodePoint(std::string_view text) {
    constexpr CodePoint invalid{0xfffd, 1, false};
    constexpr std::array<char32_t, 5> smallestOfLength{0, 0, 0x80, 0x800, 0x10000};

    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) return {lead, 1, true};
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (lead < 0xc0 || lead > 0xf4 || text.size() < length) return invalid;

    char32_t value = lead & (0x7fU >> length);
    for (const unsigned char byte : text.substr(1, length - 1)) {
        if ((byte & 0xc0) != 0x80) return invalid;
        value = value << 6 | (byte & 0x3f);
    }
    const bool surrogate = value >= 0xd800 && value <= 0xdfff;
    if (value < smallestOfLength[length] || value > 0x10ffff || surrogate) return invalid;
    return {value, length, true};
}

std::string_view FirstCharacters(std::string_view text, std::size_t count) {
    std::size_t length = 0;
    for (; count > 0 && length < text.size(); --count) length += FirstCodePoint(text.substr(length)).Length;
    return text.substr(0, length);
}

bool IsUnicodeSpace(char32_t character) {
    switch (character) {
        case U'\t':
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\r':
        case U' ':
        case U'\u0085':
        case U'\u00a0':
        case U'\u1680':
        case U'\u2028':
        case U'\u2029':
        case U'\u202f':
        case U'\u205f':
        case U'\u3000':
            return true;
        default:
            return character >= U'\u2000' && character <= U'\u200a';
    }
}

std::vector<std::string_view> UnicodeWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::optional<std::size_t> wordStart;
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint next = FirstCodePoint(text.substr(at));
        const bool space = next.Valid && IsUnicodeSpace(next.Value);
        if (space && wordStart) {
            words.push_back(text.substr(*wordStart, at - *wordStart));
            wordStart.reset();
        }
        if (!space && !wordStart) wordStart = at;
        at += next.Length;
    }
    if (wordStart) words.push_back(text.substr(*wordStart));
    return words;
}

std::string_view TrimUnicodeSpace(std::string_view text) {
    const std::vector<std::string_view> words = UnicodeWords(text);
    if (words.empty()) return {};
    const std::size_t start = words.front().data() - text.data();
    return text.substr(start, words.back().data() + words.back().size() - words.front().data());
}

}  // namespace morva::utils
