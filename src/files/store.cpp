#include "files/store.h"

#include "diskwrite/writer.h"
#include "files/corrupt.h"
#include "utils/log.h"
#include "utils/text.h"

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

void Store::reportUnlessMissing(std::string_view name, const Error& error) const {
    if (error.IsNotFound()) return;
    Logf("[files] Could not decode {}: {}", name, error);
    // The next save would replace it.
    KeepCorruptCopy(dataDir / name, clock);
}

Result<> Store::save(FileEvent event, const codec::Value& table) {
    const std::scoped_lock saving(saveMutex);
    if (const auto made = utils::MakeDirectories(dataDir); !made) {
        Logf("[files] Could not create directories: {}", made.error());
        return Wrap(made.error(), "creating directories");
    }
    const Path path = dataDir / event.Path;
    if (const auto saved = writer.ChangeNow(path, [&] { return codec::SaveTomlValue(path, table); }); !saved) {
        Logf("[files] Could not save {}: {}", utils::Quote(event.Path), saved.error());
        return Wrap(saved.error(), "saving TOML");
    }
    {
        const std::scoped_lock lock(cacheMutex);
        cache[event.Path] = event.Data;
    }
    Logf("[files] Saved {}", event.Path);
    hub.Publish(std::move(event));
    return {};
}

}  // namespace morva::files
