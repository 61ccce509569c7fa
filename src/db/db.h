#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "db/persist_values.h"
#include "db/point_log.h"
#include "db/records.h"
#include "db/store.h"

namespace morva::db {

/// Everything that the cabinet records, in one file. Before Open and after Close every operation fails with
/// ClosedError. Safe to use from any thread.
class DB {
    const platform::Clock& clock;
    Store store;

public:
    explicit DB(const platform::Clock& clock) : clock(clock) {}

    /// Called once. A corrupt file is moved aside for an empty one; any other failure leaves the file alone.
    Result<> Open(const Path& path, int pageSize = 0);
    /// In place of a file that cannot be opened: the records last until the process ends, and the file is left alone.
    Result<> OpenInMemory();
    void Close() { store.Close(); }
    bool IsOpen() const { return store.IsOpen(); }
    /// The records are kept in memory only, and no copy of them may take the place of the file's.
    bool InMemory() const { return inMemory; }

    /// The path given to Open.
    Path Name() const;

    /// The number of transactions that have changed something; 0 when closed.
    std::int64_t GetWriteStats() const { return store.WriteCount(); }

    /// A complete database file, as of one moment. Writers go on meanwhile.
    Result<> WriteSnapshot(const utils::Sink& sink) { return store.Snapshot(sink); }

    /// Asks that a database on a RAM disk be copied to flash soon. Never waits.
    void TriggerDatabasePersist();
    /// `handler` runs on the asking thread and must not wait. It is also told of a request made before this call.
    void OnPersistTrigger(std::function<void()> handler);

    PersistValuesRepository PersistValues{store};
    AlarmsRepository Alarms{store, clock};
    EventsRepository Events{store, clock};
    PointLogRepository PointLog{store, clock};
    TimingsRepository Timings{store, clock};

private:
    Result<> checkAndOpen(const Path& path, int pageSize);

    mutable std::mutex mutex;
    Path name;
    std::function<void()> onPersistTrigger;
    bool triggerIsWaiting = false;
    std::atomic<bool> inMemory = false;
};

}  // namespace morva::db
