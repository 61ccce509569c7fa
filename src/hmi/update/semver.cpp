/*
 * Parses and orders version texts for the rest of the update code. IsValid and Compare both go
 * through parse, so a text that one accepts is never treated as invalid by the other. Nothing is
 * kept between calls.
 */
#include "hmi/update/semver.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "utils/text.h"
#include "utils/version.h"

namespace morva::hmi::semver {
namespace {

using Identifiers = std::vector<std::string_view>;

// Views into the parsed text, which has to outlive this. After parse there are exactly three
// Numbers, and an empty PreRelease means a finished release.
struct Version {
    Identifiers Numbers;
    Identifiers PreRelease;
};

bool isDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == text.npos;
}

bool isNumber(std::string_view text) {
    return isDigits(text) && (text.size() == 1 || text[0] != '0');
}

bool isIdentifier(std::string_view text) {
    return !text.empty() &&
           utils::ToLower(text).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-") == text.npos;
}

std::optional<Version> parse(std::string_view text) {
    if (!text.starts_with('v')) return std::nullopt;
    // The build part goes first because it may contain hyphens: "v1.2.3+a-b" has no pre-release.
    const auto [beforeBuild, build, hasBuild] = utils::Cut(text.substr(1), "+");
    const auto [numbers, preRelease, hasPreRelease] = utils::Cut(beforeBuild, "-");

    Version version{utils::Split(numbers, "."), hasPreRelease ? utils::Split(preRelease, ".") : Identifiers()};
    // Only a bare version may be shortened: "v1.16" is valid, "v1.16-rc.1" is not.
    const std::size_t fewest = hasBuild || hasPreRelease ? 3 : 1;
    const bool valid =
        version.Numbers.size() >= fewest && version.Numbers.size() <= 3 &&
        std::ranges::all_of(version.Numbers, isNumber) &&
        std::ranges::all_of(version.PreRelease,
                            [](auto part) { return isDigits(part) ? isNumber(part) : isIdentifier(part); }) &&
        (!hasBuild || std::ranges::all_of(utils::Split(build, "."), isIdentifier));
    if (!valid) return std::nullopt;
    version.Numbers.resize(3, "0");
    return version;
}

/// Numbers of any length by their value, and before words.
std::weak_ordering compareIdentifiers(const Identifiers& a, const Identifiers& b) {
    // With no leading zeros, the longer number is the larger one: "9" ranks as (1, "9"), before
    // "10" as (2, "10"), and nothing can overflow. Words get npos and so follow every number.
    const auto rank = [](std::string_view part) { return std::pair(isDigits(part) ? part.size() : part.npos, part); };
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                  [&](auto x, auto y) { return rank(x) <=> rank(y); });
}

}  // namespace

bool IsValid(std::string_view version) {
    return parse(version).has_value();
}

std::weak_ordering Compare(std::string_view a, std::string_view b) {
    const std::optional<Version> x = parse(a);
    const std::optional<Version> y = parse(b);
    // False orders before true, and two invalid texts are equivalent.
    if (!x || !y) return x.has_value() <=> y.has_value();
    if (const auto order = compareIdentifiers(x->Numbers, y->Numbers); std::is_neq(order)) return order;
    // The finished release is the higher one: "v1.2.0-rc.1" comes before "v1.2.0". Build parts
    // were dropped in parse and never count.
    if (x->PreRelease.empty() || y->PreRelease.empty()) return x->PreRelease.empty() <=> y->PreRelease.empty();
    return compareIdentifiers(x->PreRelease, y->PreRelease);
}

std::string Running() {
    const std::string version = fmt::format("v{}", utils::Version());
    // The result can always be parsed; otherwise every valid version would seem newer than this
    // program.
    return IsValid(version) ? version : "v1.16";
}

}  // namespace morva::hmi::semver
