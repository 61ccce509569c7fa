#include "utils/mounts.h"

#include <algorithm>

#include "utils/text.h"

namespace morva::utils {
namespace {

std::string unescape(std::string_view field) {
    std::string text = ReplaceAll(field, "\\040", " ");
    text = ReplaceAll(text, "\\011", "\t");
    text = ReplaceAll(text, "\\012", "\n");
    // Last, so that the backslash it gives begins no further escape.
    return ReplaceAll(text, "\\134", "\\");
}

}  // namespace

std::vector<std::string> USBDriveMounts(std::string_view table) {
    std::vector<std::string> mounts;
    for (const std::string_view line : Split(table, "\n")) {
        const auto fields = Words(line);
        if (fields.size() >= 2 && fields[0].starts_with("/dev/sd")) mounts.push_back(unescape(fields[1]));
    }
    std::ranges::reverse(mounts);
    return mounts;
}

bool USBDriveInMedia(std::string_view table) {
    return std::ranges::any_of(USBDriveMounts(table), [](const std::string& at) { return at.starts_with("/media/"); });
}

}  // namespace morva::utils
