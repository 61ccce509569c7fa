#pragma once

// Damaged files are never deleted: a technician may still get the settings or the history out of them.

#include <string_view>

#include "platform/clock.h"
#include "utils/file.h"

namespace morva::files {

inline constexpr std::string_view CorruptMark = ".corrupt-";

/// Where a damaged file is kept, such as "config.toml.corrupt-20261224-031500".
Path CorruptName(const Path& path, const platform::Clock& clock);

/// Copies a damaged file that a later save would overwrite, unless an earlier start has kept the same content. False
/// when no copy holds it, so that the file itself is the only one.
bool KeepCorruptCopy(const Path& path, const platform::Clock& clock);

}  // namespace morva::files
