/*
 * Opens the database, trying again on a fresh file when the first attempt reports corruption, and
 * hands persist requests to a handler. One mutex guards the path, the handler and the waiting
 * flag; it is released before the file is checked and opened.
 */
#include "db/db.h"

#include <sys/stat.h>

#include "db/errors.h"
#include "db/file.h"
#include "utils/log.h"

namespace morva::db {

Result<> DB::Open(const Path& path, int pageSize) {
    {
        const std::scoped_lock lock(mutex);
        name = path;
    }
    ::chmod(path.c_str(), 0666);

    Result<> opened = checkAndOpen(path, pageSize);
    if (opened || !IsCorrupt(opened.error())) return opened;

    Logf("[db] Database {} is unusable ({}); starting with an empty database", path, opened.error());
    // Must come before the second attempt: with the damaged file gone, CheckFile passes the
    // missing path.
    Quarantine(path, clock);
    opened = checkAndOpen(path, pageSize);
    if (!opened) return Wrap(opened.error(), "could not create a replacement database");
    return {};
}

Result<> DB::OpenInMemory() {
    TRY(store.OpenInMemory());
    inMemory = true;
    return {};
}

Result<> DB::checkAndOpen(const Path& path, int pageSize) {
    TRY(CheckFile(path));
    return store.Open(path, pageSize);
}

Path DB::Name() const {
    const std::scoped_lock lock(mutex);
    return name;
}

void DB::TriggerDatabasePersist() {
    const std::scoped_lock lock(mutex);
    if (onPersistTrigger) {
        onPersistTrigger();
    } else {
        triggerIsWaiting = true;
    }
}

void DB::OnPersistTrigger(std::function<void()> handler) {
    const std::scoped_lock lock(mutex);
    onPersistTrigger = std::move(handler);
    // The exchange clears the flag, so several early requests reach the handler as one call. It
    // runs with the mutex held and must not call Name or either trigger method.
    if (onPersistTrigger && std::exchange(triggerIsWaiting, false)) onPersistTrigger();
}

}  // namespace morva::db
