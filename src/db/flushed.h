#pragma once

// The durable form of a database that lives on a RAM disk: a compressed copy in the data directory.

#include <cstdint>
#include <string_view>

#include "db/db.h"

namespace morva::db {

inline constexpr std::string_view FlushedName = "morva.db.gz";

/// Replaces the compressed copy, and removes a plain one. Returns its size.
Result<std::uint64_t> FlushCompressed(DB& database, const Path& directory);

/// Puts the newer of the directory's compressed and plain copy at `target`, unless a sound and still newer database
/// lies there. A compressed copy is moved aside only when it is itself damaged. Before the database is opened.
Result<> LoadFlushed(const Path& directory, const Path& target, const platform::Clock& clock);

}  // namespace morva::db
