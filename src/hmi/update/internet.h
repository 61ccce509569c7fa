#pragma once

// The maker's update service: a manifest of releases, and the packages that it names. All of this blocks.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "dtos/maintenance.h"
#include "platform/clock.h"
#include "utils/file.h"

namespace morva::hmi {

/// The name of this source, beside the paths of packages on drives.
inline constexpr std::string_view InternetSource = "Internet";

/// Runs on the downloading thread. The total is 0 when nobody has said it.
using DownloadProgress = std::function<void(std::uint64_t bytesRead, std::uint64_t totalBytes)>;

/// Highest version first.
Result<std::vector<dtos::UpdateInfo>> ListReleases(const platform::Clock& clock, const std::stop_token& stop);

/// Writes the version's package to `destination`, which must not exist, and checks its checksum. The caller removes the
/// file, whatever the outcome.
Result<> DownloadRelease(const std::string& version, const Path& destination, const DownloadProgress& progress,
                         const platform::Clock& clock, const std::stop_token& stop);

/// "45s", "1.5m", "1h30m"
std::optional<platform::Duration> ParseDuration(std::string_view text);

}  // namespace morva::hmi
