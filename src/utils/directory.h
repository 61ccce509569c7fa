#pragma once

#include <string>
#include <vector>

#include "utils/file.h"

namespace morva::utils {

/// The names in a directory, in byte order.
Result<std::vector<std::string>> ListDirectory(const Path& directory);

}  // namespace morva::utils
