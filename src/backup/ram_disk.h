#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "backup/worker.h"
#include "db/db.h"
#include "dispatch/dispatcher.h"
#include "state/state.h"

namespace morva::backup {

/// Where the panel has a RAM disk, the database lives there to spare the flash memory, and a compressed copy is written
/// to the data directory now and then; a card that refuses the copy is alarmed, and tried again sooner. Without one,
/// only a copy from earlier days is taken over.
class RamDisk {
public:
    RamDisk(Path mountPoint, State& state, Worker& worker, dispatch::Dispatcher& dispatcher);
    ~RamDisk() { database.OnPersistTrigger(nullptr); }

    /// Brings the database file into place and returns its path. Before anything else here.
    Path PrepareDatabaseFile();

    /// On the dispatcher, once the database is open.
    void PersistDatabasePeriodically();

    /// When the dispatcher and the worker have stopped.
    void PersistDatabaseOnShutdown();

private:
    void loadOntoRamDisk(const Path& target);
    void restartInterval();
    void onTrigger();
    Result<> persist();
    /// On the dispatcher, of every copy made while it runs.
    void tell(const Result<>& persisted, bool onRequest);

    const Path mountPoint;
    const Path dataDir;
    State& state;
    db::DB& database;
    Worker& worker;
    dispatch::Dispatcher& dispatcher;

    bool inUse = false;
    /// The durable copy holds history that the open database lacks.
    bool loadFailed = false;
    std::optional<std::int64_t> persistedWrites;  // the worker's
    std::atomic<bool> triggered = false;
    bool refused = false;  // the card took not the latest copy; the dispatcher's
    dispatch::Timer interval;
};

}  // namespace morva::backup
