#include "diskwrite/writer.h"

#include <algorithm>

#include "platform/thread.h"
#include "utils/log.h"

namespace morva::diskwrite {

Writer::Writer()
    : Writer([](const Path& path, std::string_view content) { return utils::WriteViaTemp(path, 0644, content); }) {}

Writer::Writer(WriteFunction write)
    : write(std::move(write)),
      thread(platform::StartThread("diskwrite", [this](const std::stop_token& stop) { run(stop); })) {}

void Writer::Save(const Path& path, std::string content) {
    SaveLazily(path, [content = std::move(content)] { return content; });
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

bool Writer::isSuspended(const Path& path) const {
    if (!suspended) return false;
    const auto [inSuspended, inPath] = std::ranges::mismatch(*suspended, path.parent_path());
    return inSuspended == suspended->end();
}

void Writer::Suspend(const Path& directory) {
    {
        const std::scoped_lock lock(changing, mutex);
        suspended = directory;
    }
    Flush();
}

void Writer::Resume() {
    const std::scoped_lock lock(mutex);
    suspended.reset();
    queued += heldBack.size();
    pending.merge(heldBack);
    changed.notify_all();
}

void Writer::Flush() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this, target = queued] { return written >= target; });
}

void Writer::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex);
    while (changed.wait(lock, stop, [this] { return !pending.empty(); })) {
        const auto batch = std::exchange(pending, {});
        const std::uint64_t taken = queued;
        lock.unlock();
        for (const auto& [path, produce] : batch) {
            const Result<std::string> content = produce();
            if (!content) continue;
            if (const auto saved = write(path, *content); !saved) {
                Logf("[diskwrite] Failed to write {}: {}", path, saved.error());
            }
        }
        lock.lock();
        written = taken;
        changed.notify_all();
    }
}

}  // namespace morva::diskwrite
