#pragma once

#include <optional>

#include "platform/time.h"
#include "utils/file.h"

namespace morva::platform {

/// When the file was last changed. Empty when it is not there.
std::optional<Timestamp> ModifiedAt(const Path& path);

/// Sets the times of an existing file to now.
Result<> Touch(const Path& path);

}  // namespace morva::platform
