#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "codec/toml.h"
#include "platform/clock.h"
#include "pubsub/pubsub.h"
#include "utils/file.h"

namespace morva::diskwrite {
class Writer;
}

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

    /// What a missing or damaged file does not say keeps its default. A damaged file is kept aside as ".corrupt-".
    template <SettingsFile T>
    std::shared_ptr<const T> Load() {
        return *load<T>();
    }

    /// The same, but a missing file is a failure.
    template <WithoutDefaults T>
    Result<std::shared_ptr<const T>> Load() {
        return load<T>();
    }

    /// Writes at once, unless the writer holds back saves into the data directory. A failure leaves the file, the
    /// cache and the subscribers as they were.
    template <SettingsFile T>
    Result<> Save(T record) {
        const codec::Value table = codec::Encode(record, codec::Format::Toml);
        return save({T::FileName, std::make_shared<const T>(std::move(record))}, table);
    }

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
        if (const Result<> read = codec::DecodeTomlFile(dataDir / T::FileName, record); !read) {
            if (WithoutDefaults<T> && read.error().IsNotFound()) return Fail(read.error());
            reportUnlessMissing(T::FileName, read.error());
        }
        return std::any_cast<Shared>(remember(T::FileName, std::make_shared<const T>(std::move(record))));
    }

    std::any cached(std::string_view name) const;
    /// Returns what the cache holds then, which is another record if a Save came first.
    std::any remember(std::string_view name, std::any record);
    void reportUnlessMissing(std::string_view name, const Error& error) const;
    Result<> save(FileEvent event, const codec::Value& table);

    const Path dataDir;
    diskwrite::Writer& writer;
    const platform::Clock& clock;
    std::mutex saveMutex;  // keeps file, cache and events in one order, without making Load wait for the disk
    mutable std::mutex cacheMutex;
    std::map<std::string_view, std::any> cache;
    pubsub::PubSub<FileEvent> hub;
};

}  // namespace morva::files
