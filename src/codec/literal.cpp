/*
 * Appends a single text or number to the caller's string and never clears it. AppendNumber picks
 * the alternative that the value holds and leaves the digits to std::to_chars, whose shortest form
 * reads back as the same number. A non-finite number fails before anything is appended.
 */
#include "codec/literal.h"

#include <array>
#include <charconv>
#include <cmath>

#include "utils/text.h"

namespace morva::codec::detail {
namespace {

template <class T, class... Options>
void appendDigits(std::string& out, T number, Options... options) {
    std::array<char, 64> digits;
    out.append(digits.data(), std::to_chars(digits.begin(), digits.end(), number, options...).ptr);
}

template <std::floating_point T>
Result<> appendFloating(std::string& out, T number) {
    if (!std::isfinite(number)) return Fail("unsupported value: {}", number);
    const T size = std::abs(number);
    // No exponent from 1e-6 up to, but not including, 1e21: the two ends give 0.000001 and 1e+21.
    // The bounds also keep the fixed form within the 64 characters of appendDigits.
    const bool plain = size == 0 || (size >= T(1e-6) && size < T(1e21));
    appendDigits(out, number, plain ? std::chars_format::fixed : std::chars_format::scientific);
    return {};
}

}  // namespace

void AppendText(std::string& out, std::string_view text) {
    constexpr std::string_view escaped = "\"\\\n\r\t";
    constexpr std::string_view letters = "\"\\nrt";
    out += '"';
    while (!text.empty()) {
        const utils::CodePoint point = utils::FirstCodePoint(text);
        // The two constants run in step: a tab has index 4 in both and becomes a backslash and a
        // t.
        if (const auto index = escaped.find(text.front()); index != std::string_view::npos) {
            out += {'\\', letters[index]};
        } else if (point.Value < 0x20 || point.Value == 0x7f) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(point.Value));
        } else {
            out += point.Valid ? text.substr(0, point.Length) : "\uFFFD";
        }
        text.remove_prefix(point.Length);
    }
    out += '"';
}

Result<> AppendNumber(std::string& out, const Value& number) {
    if (const auto* value = number.As<double>()) return appendFloating(out, *value);
    if (const auto* value = number.As<float>()) return appendFloating(out, *value);
    if (const auto* value = number.As<std::int64_t>()) appendDigits(out, *value);
    if (const auto* value = number.As<std::uint64_t>()) appendDigits(out, *value);
    return {};
}

}  // namespace morva::codec::detail
