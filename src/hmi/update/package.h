#pragma once

// An update package is a zip archive with one folder for each version, which holds the program, its signature and
// perhaps release notes. Nothing in it is trusted before the signature has been checked. All of this blocks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dtos/maintenance.h"
#include "utils/file.h"

namespace morva::hmi {

inline constexpr std::string_view ProgramName = "morva_arm64";
inline constexpr std::uint64_t MaxPackageBytes = 104857600;

/// The paths of the packages at the top of the drives, the most recently changed first.
Result<std::vector<std::string>> FindPackages(const Path& mediaDir);

/// Highest version first.
Result<std::vector<dtos::UpdateInfo>> GetUpdatesFromZip(const Path& package);

/// That version's program, if it was signed with the key whose public half is in `keyFile`.
Result<std::string> ReadSignedBinary(const Path& package, const std::string& version, const Path& keyFile);

}  // namespace morva::hmi
