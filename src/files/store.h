#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "codec/toml.h"
#include "files/file.h"
#include "platform/clock.h"
#include "pubsub/pubsub.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::files {

/// A record that names its file in the data directory.
template <class T>
concept SettingsFile = codec::Record<T> && requires { T::FileName; };

template <class T>
concept WithoutDefaults = SettingsFile<T> && T::HasNoDefaults;

/// The small settings files, as records. Each is read once, and later only replaced by Save. Safe to use from any
/// thread.
class Store {
public:
    Store(Path dataDir, diskwrite::Writer& writer, const platform::Clock& clock);

    /// What a missing or damaged file does not say keeps its default. A damaged file, an empty one too, is kept aside
    /// as ".corrupt-"; one that the system cannot read is never saved over.
    template <SettingsFile T>
    std::shared_ptr<const T> Load() {
        return *load<T>();
    }

    /// The same, but a missing file is a failure.
    template <WithoutDefaults T>
    Result<std::shared_ptr<const T>> Load() {
        return load<T>();
    }

    /// Writes the file at once and answers how that went: a save that fails, or is refused (see File::Save), leaves
    /// the file, the cache and the subscribers as they were, and the caller acts on none of it.
    template <SettingsFile T>
    Result<> Save(T record) {
        auto shared = std::make_shared<const T>(std::move(record));
        return save({T::FileName, shared}, *shared);
    }

    /// Told, on the caller's thread, of a file that could not be read whole when it is first loaded, and that it no
    /// longer counts as lost once it is saved. Set before anything is loaded.
    void WatchLosses(std::function<void(const File& file, bool lost)> watcher) { lossWatcher = std::move(watcher); }

    /// Hands over each record of this type that is saved from now on.
    template <SettingsFile T>
    pubsub::Subscription OnSaved(dispatch::Executor& executor, std::function<void(std::shared_ptr<const T>)> onSaved) {
        return hub.Subscribe("files/events", executor, [onSaved = std::move(onSaved)](const FileEvent& event) {
            if (event.Path == T::FileName) onSaved(std::any_cast<std::shared_ptr<const T>>(event.Data));
        });
    }

private:
    struct FileEvent {
        std::string_view Path;
        std::any Data;
    };

    template <class T>
    Result<std::shared_ptr<const T>> load() {
        using Shared = std::shared_ptr<const T>;
        if (const std::any hit = cached(T::FileName); hit.has_value()) return std::any_cast<Shared>(hit);

        T record;
        const std::scoped_lock lock(fileMutex);
        File& file = fileOf(T::FileName);
        if (const Condition found = file.Load(record); found == Condition::Missing) {
            if (WithoutDefaults<T>) return Fail(*file.Fault());
        } else if (found != Condition::Whole) {
            Logf("[files] Could not decode {}: {}", T::FileName, *file.Fault());
            if (lossWatcher) lossWatcher(file, true);
        }
        return std::any_cast<Shared>(remember(T::FileName, std::make_shared<const T>(std::move(record))));
    }

    std::any cached(std::string_view name) const;
    /// Returns what the cache holds then, which is another record if a Save came first.
    std::any remember(std::string_view name, std::any record);
    File& fileOf(std::string_view name);
    template <class T>
    Result<> save(FileEvent event, const T& record) {
        const std::scoped_lock saving(fileMutex);
        if (const auto made = utils::MakeDirectories(dataDir); !made) {
            Logf("[files] Could not create directories: {}", made.error());
            return Wrap(made.error(), "creating directories");
        }
        File& file = fileOf(event.Path);
        if (const auto saved = file.SaveNow(record); !saved) {
            Logf("[files] Could not save {}: {}", utils::Quote(event.Path), saved.error());
            return Wrap(saved.error(), "saving TOML");
        }
        if (lossWatcher) lossWatcher(file, false);
        {
            const std::scoped_lock lock(cacheMutex);
            cache[event.Path] = event.Data;
        }
        Logf("[files] Saved {}", event.Path);
        hub.Publish(std::move(event));
        return {};
    }

    const Path dataDir;
    diskwrite::Writer& writer;
    const platform::Clock& clock;
    std::mutex fileMutex;  // guards the files, and keeps file, cache and events in one order
    mutable std::mutex cacheMutex;
    std::map<std::string_view, std::any> cache;
    std::map<std::string_view, File> files;
    std::function<void(const File&, bool)> lossWatcher;
    pubsub::PubSub<FileEvent> hub;
};

}  // namespace morva::files
