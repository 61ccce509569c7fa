/*
 * Keeps the untyped half of the store: the cache of records under a mutex of its own, and one
 * `File` for each name, which callers reach while they hold `fileMutex`.
 */
#include "files/store.h"

#include "utils/log.h"

namespace morva::files {

Store::Store(Path dataDir, diskwrite::Writer& writer, const platform::Clock& clock)
    : dataDir(std::move(dataDir)),
      writer(writer),
      clock(clock),
      hub("files", [](const FileEvent& event) { return std::string(event.Path); }) {}

std::any Store::cached(std::string_view name) const {
    const std::scoped_lock lock(cacheMutex);
    const auto found = cache.find(name);
    if (found == cache.end()) return {};
    Logf("[files] Cache hit: {}", name);
    return found->second;
}

std::any Store::remember(std::string_view name, std::any record) {
    Logf("[files] Loaded {}", name);
    const std::scoped_lock lock(cacheMutex);
    return cache.try_emplace(name, std::move(record)).first->second;
}

File& Store::fileOf(std::string_view name) {
    // `std::map` never moves its nodes, so the reference stays valid as files are added; the keys
    // only view the names, which must outlive the store.
    return files.try_emplace(name, dataDir / name, writer, clock).first->second;
}

}  // namespace morva::files
