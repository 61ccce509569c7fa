#pragma once

#include <vector>

#include "platform/commands.h"
#include "utils/file.h"

namespace morva::platform {

/// The panel computer, for the packages that configure it: its clock, its programs and its files. Cheap to copy.
struct Machine {
    const platform::Clock& Clock;
    platform::Commands& Commands;
    /// Where /etc, /proc, /run and /sys are.
    Path Root = "/";
    /// A developer's machine, whose settings are not ours to change.
    bool Dev = false;

    /// The file that has this absolute path on the panel.
    Path At(const Path& path) const { return Root / path.relative_path(); }
    /// The files that match an absolute shell pattern, sorted by name.
    std::vector<Path> Glob(const Path& pattern) const;

    bool IsServiceActive(const std::string& unit, const std::stop_token& stop) const;
};

}  // namespace morva::platform
