#pragma once

// Semantic versions with a leading "v". "v1" and "v1.16" stand for "v1.0.0" and "v1.16.0".

#include <compare>
#include <string>
#include <string_view>

namespace morva::hmi::semver {

bool IsValid(std::string_view version);

/// What is not valid comes before every version.
std::weak_ordering Compare(std::string_view a, std::string_view b);

inline bool IsNewer(std::string_view a, std::string_view b) {
    return std::is_gt(Compare(a, b));
}

/// That of this program.
std::string Running();

}  // namespace morva::hmi::semver
