#pragma once

// Restores and updates.

#include <cstdint>
#include <string>

#include "codec/field.h"

namespace morva::dtos {

/// The groups of files that a restore brings back.
struct RestoreOptions {
    bool EqC = false;
    bool Presets = false;
    bool Programs = false;
    bool Logdata = false;
    bool AutoSchedule = false;
    bool General = false;

    // These destroy data, so no browser can set them: they are not among the fields.
    bool ClearDirectory = false;
    /// The archive is a copy made for the restore, removed when the restore ends.
    bool RemoveSource = false;
    bool ForceDeleteDB = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&RestoreOptions::EqC, "eqc"),
                          Field(&RestoreOptions::Presets, "presets"),
                          Field(&RestoreOptions::Programs, "programs"),
                          Field(&RestoreOptions::Logdata, "logdata"),
                          Field(&RestoreOptions::AutoSchedule, "auto_schedule"),
                          Field(&RestoreOptions::General, "general")};
    }
};

/// A software version that can be installed.
struct UpdateInfo {
    std::string Version;
    std::string Info;
    std::string Date;
    std::int64_t Size = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&UpdateInfo::Version, "version"), Field(&UpdateInfo::Info, "info").OmitEmpty(),
                          Field(&UpdateInfo::Date, "date").OmitEmpty(), Field(&UpdateInfo::Size, "size").OmitEmpty()};
    }
};

}  // namespace morva::dtos
