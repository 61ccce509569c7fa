#include "diskwrite/writer.h"

#include <algorithm>

#include "platform/thread.h"
#include "utils/log.h"

namespace morva::diskwrite {

Writer::Writer()
    : Writer([](const Path& path, std::string_view content) { return utils::WriteViaTemp(path, 0644, content); }) {}

Writer::Writer(WriteFunction write, std::chrono::milliseconds retryDelay)
    : write(std::move(write)),
      retryDelay(retryDelay),
      thread(platform::StartThread("diskwrite", [this](const std::stop_token& stop) { run(stop); })) {}

void Writer::Save(const Path& path, std::string content) {
    SaveLazily(path, [content = std::move(content)] { return content; });
}

void Writer::Remove(const Path& path) {
    SaveLazily(path, [] { return Content(); });
}

void Writer::SaveLazily(const Path& path, Producer produce) {
    const std::scoped_lock lock(mutex);
    if (isSuspended(path)) {
        heldBack[path] = std::move(produce);
        return;
    }
    pending[path] = std::move(produce);
    ++queued;
    changed.notify_all();
}

Result<> Writer::ChangeNow(const Path& path, const std::function<Result<>()>& change) {
    const std::scoped_lock changingNow(changing);
    {
        const std::scoped_lock lock(mutex);
        if (isSuspended(path)) return Fail("a backup is being restored; the cabinet restarts in a moment");
    }
    return change();
}

bool Writer::IsSuspended(const Path& path) {
    const std::scoped_lock lock(mutex);
    return isSuspended(path);
}

bool Writer::isSuspended(const Path& path) const {
    if (!suspended) return false;
    const auto [inSuspended, inPath] = std::ranges::mismatch(*suspended, path.parent_path());
    return inSuspended == suspended->end();
}

void Writer::Suspend(const Path& directory) {
    {
        const std::scoped_lock lock(changing, mutex);
        suspended = directory;
        std::erase_if(retrying, [this](auto& entry) {
            if (!isSuspended(entry.first)) return false;
            heldBack.try_emplace(entry.first, std::move(entry.second));
            return true;
        });
    }
    Flush();
}

void Writer::Resume() {
    const std::scoped_lock lock(mutex);
    suspended.reset();
    queued += heldBack.size();
    for (auto& [target, then] : waitingForTry) target = std::min(target, queued);
    pending.merge(heldBack);
    changed.notify_all();
}

void Writer::Flush() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this, target = queued] { return written >= target; });
}

void Writer::Watch(Watcher watching) {
    const std::scoped_lock lock(mutex);
    watcher = std::move(watching);
}

void Writer::WatchDamage(DamageWatcher watching) {
    const std::scoped_lock lock(mutex);
    damageWatcher = std::move(watching);
}

void Writer::TellDamaged(const Path& file, const Error& cause) {
    DamageWatcher tell;
    {
        const std::scoped_lock lock(mutex);
        tell = damageWatcher;
    }
    if (tell) tell(file, cause);
}

void Writer::run(const std::stop_token& stop) {
    const auto hasPending = [this] { return !pending.empty(); };
    std::vector<Failure> reported;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        if (retrying.empty() ? !changed.wait(lock, stop, hasPending)
                             : !changed.wait_for(lock, stop, retryDelay, hasPending) && stop.stop_requested()) {
            return;
        }
        // What failed is tried again with every batch: the card may have room again.
        // Counted as saved again, so that Flush, and with it Suspend, waits for them too.
        queued += retrying.size();
        auto batch = std::exchange(pending, {});
        batch.merge(retrying);
        retrying.clear();
        const std::uint64_t taken = queued;
        const Watcher tell = watcher;
        lock.unlock();

        std::vector<Failure> failing = writeBatch(std::move(batch));
        // Told before the batch counts as tried, so that whoever waits for it hears of its failures first.
        if (failing != reported) {
            reported = std::move(failing);
            if (tell) tell(reported);
        }

        lock.lock();
        written = taken;
        changed.notify_all();
        std::vector<std::function<void()>> tried;
        std::erase_if(waitingForTry, [&](auto& waiting) {
            if (waiting.first > written) return false;
            tried.push_back(std::move(waiting.second));
            return true;
        });
        if (!tried.empty()) {
            lock.unlock();
            for (const auto& then : tried) then();
            lock.lock();
        }
    }
}

void Writer::WhenTried(std::function<void()> then) {
    std::unique_lock lock(mutex);
    if (heldBack.empty() && written >= queued) {
        lock.unlock();
        then();
        return;
    }
    // What is held back is tried after Resume, and never if a restore restarts the cabinet instead.
    waitingForTry.emplace_back(heldBack.empty() ? queued : untilResumed, std::move(then));
}

std::vector<Writer::Failure> Writer::writeBatch(std::map<Path, Producer> batch) {
    std::map<Path, Producer> failed;
    for (auto& [path, produce] : batch) {
        const Result<Content> content = produce();
        if (!content) continue;
        if (const auto saved = *content ? write(path, **content) : utils::RemoveFile(path); !saved) {
            if (std::exchange(failures[path], saved.error()) != saved.error())
                Logf("[diskwrite] Failed to write {}: {}", path, saved.error());
            failed.emplace(path, std::move(produce));
        } else if (failures.erase(path) > 0) {
            Logf("[diskwrite] Wrote {} after all", path);
        }
    }
    {
        // A later save of the same path replaces what failed.
        const std::scoped_lock lock(mutex);
        for (auto& [path, produce] : failed) {
            if (isSuspended(path)) {
                heldBack.try_emplace(path, std::move(produce));
            } else if (!pending.contains(path)) {
                retrying.emplace(path, std::move(produce));
            }
        }
    }
    std::vector<Failure> failing;
    for (const auto& [path, error] : failures) failing.push_back({path, error.Text, error.Code});
    return failing;
}

}  // namespace morva::diskwrite
