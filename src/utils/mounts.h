#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morva::utils {

/// The mount points of USB disks in a mount table such as /proc/mounts, the last mounted first.
std::vector<std::string> USBDriveMounts(std::string_view table);

bool USBDriveInMedia(std::string_view table);

}  // namespace morva::utils
