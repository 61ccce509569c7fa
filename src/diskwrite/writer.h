#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/toml.h"
#include "utils/file.h"

namespace morva::diskwrite {

/// Saves files atomically on a thread of its own, so that a slow SD card never holds up the control loop. Of the saves
/// that wait for one path only the latest is written. A write that fails is kept and tried again until it succeeds or
/// a later save of its path replaces it: a full card loses nothing that is freed in time. Safe to use from any thread.
class Writer {
public:
    using WriteFunction = std::function<Result<>(const Path& path, std::string_view content)>;
    /// What the file is to hold; none when it is to go.
    using Content = std::optional<std::string>;
    using Producer = std::function<Result<Content>()>;

    /// A file whose latest content could not be written yet.
    struct Failure {
        Path File;
        std::string Reason;
        /// The operating system's, such as std::errc::no_space_on_device.
        std::error_code Cause;

        bool operator==(const Failure&) const = default;
    };
    /// Called on the writer's thread whenever the list changes; empty once every file is written.
    using Watcher = std::function<void(const std::vector<Failure>& failing)>;
    /// Called on the reader's thread, which may hold the lock of the file's owner.
    using DamageWatcher = std::function<void(const Path& file, const Error& cause)>;

    static constexpr std::chrono::seconds RetryDelay{10};

    Writer();
    explicit Writer(WriteFunction write, std::chrono::milliseconds retryDelay = RetryDelay);
    /// Writes what is still waiting.
    ~Writer() = default;

    /// Returns at once. A failure of the write is logged.
    void Save(const Path& path, std::string content);

    /// Like Save, but the content is made on the writer's thread. When that fails, nothing is written.
    void SaveLazily(const Path& path, Producer produce);

    /// Removes the file, in turn with its saves: the latest of them and this is what the card ends up with. A file that
    /// is not there counts as removed.
    void Remove(const Path& path);

    /// Fails only when the record cannot be encoded.
    template <class T>
    Result<> SaveToml(const Path& path, const T& record) {
        Save(path, TRY(codec::ToToml(record)));
        return {};
    }

    /// For a change whose failure the caller reports: makes it at once, on the caller's thread. Refused while the
    /// file's directory, or one above it, is suspended.
    Result<> ChangeNow(const Path& path, const std::function<Result<>()>& change);

    /// Waits until everything that was handed over before the call has been tried once.
    void Flush();

    /// Calls `then` without waiting, once everything that was handed over before the call has been tried once, and
    /// after the watcher has heard of what failed: on the writer's thread, or at once on the caller's. Saves held back
    /// by Suspend are waited for too.
    void WhenTried(std::function<void()> then);

    /// Set before the first save.
    void Watch(Watcher watcher);

    /// Hears of every file on this card that its owner found damaged when it read it. Set before the first read.
    void WatchDamage(DamageWatcher watcher);
    void TellDamaged(const Path& file, const Error& cause);

    /// Flushes, and holds back all later saves into the directory and its folders. Without Resume they are never
    /// written. A change under way in ChangeNow is finished first.
    void Suspend(const Path& directory);
    void Resume();
    /// Whether saves of the file are held back now.
    bool IsSuspended(const Path& path);

private:
    void run(const std::stop_token& stop);
    /// Returns the failures as they are after the batch.
    std::vector<Failure> writeBatch(std::map<Path, Producer> batch);
    bool isSuspended(const Path& path) const;

    const WriteFunction write;
    const std::chrono::milliseconds retryDelay;
    std::mutex changing;  // held by ChangeNow while the file changes, so that Suspend waits for the change to be made
    std::mutex mutex;
    std::condition_variable_any changed;
    std::map<Path, Producer> pending;
    std::optional<Path> suspended;
    std::map<Path, Producer> heldBack;
    std::map<Path, Producer> retrying;  // failed, and not saved again since
    std::map<Path, Error> failures;     // the writer's
    // As many as the calls that wait for their answer; each until `written` reaches its count.
    static constexpr std::uint64_t untilResumed = UINT64_MAX;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> waitingForTry;
    Watcher watcher;
    DamageWatcher damageWatcher;
    std::uint64_t queued = 0;
    std::uint64_t written = 0;
    std::jthread thread;
};

}  // namespace morva::diskwrite
