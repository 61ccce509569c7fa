#pragma once

// Backups on USB drives. What a drive holds is not trusted: no symbolic link on it is followed. All of this blocks.

#include <string>
#include <vector>

#include "backup/archive.h"

namespace morva::backup {

/// The folders directly below the media directory.
Result<std::vector<std::string>> FindBackupTargets(const Path& mediaDir);

/// The backups anywhere below the media directory, by their sorted paths relative to it.
Result<std::vector<std::string>> FindBackups(const Path& mediaDir);

Result<platform::ZipReader> OpenFromDrive(const Path& mediaDir, const std::string& name);

/// Writes a backup below one of the targets. An earlier one of that name is replaced only by a complete new one.
Result<> WriteToDrive(const Archiver& archiver, const Path& mediaDir, const std::string& target, std::string name,
                      const std::stop_token& stop);

}  // namespace morva::backup
