#pragma once

#include <string_view>

namespace morva::utils {

/// "1.16." and the build number.
std::string_view Version();

}  // namespace morva::utils
