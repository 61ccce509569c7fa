#pragma once

// The database as a file on the disk. None of this is for a file that is open: closing a second descriptor of it would
// drop its lock.

#include <string_view>

#include "platform/clock.h"
#include "utils/file.h"

namespace morva::db {

inline constexpr std::string_view FileName = "morva.db";

/// The write-ahead log, which holds the newest records until the database is closed.
Path LogOf(const Path& database);

/// Whether the name is that of a file that SQLite keeps beside the database.
bool IsCompanion(std::string_view name);

/// A quick look at the header and the free list. A file that is missing or empty passes; one that is damaged or cut
/// short is a CorruptError.
Result<> CheckFile(const Path& path);

/// The thorough check of a file that comes from outside. It may add what the file lacks.
Result<> VerifyFile(const Path& path);

/// Moves the file and its companions aside, or removes them when that fails.
void Quarantine(const Path& path, const platform::Clock& clock);

/// They must go before another file takes the database's place, or its old log would be played into that file.
Result<> RemoveCompanions(const Path& path);

/// The file with its companions.
Result<> RemoveDatabase(const Path& path);

}  // namespace morva::db
