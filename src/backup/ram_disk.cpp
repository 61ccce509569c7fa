/*
 * Keeps the working database on a RAM disk and a compressed copy of it in the data directory. At
 * start the copy is loaded; afterwards a timer, triggers from the database and the shutdown all
 * lead to persist(), which writes the copy anew if there were writes. While the panel runs,
 * persist() works on the worker and its result goes back to the dispatcher, which sets the pace of
 * the timer. If a stored copy could not be loaded, loadFailed bars persist() from replacing it.
 */
#include "backup/ram_disk.h"

#include "db/errors.h"
#include "db/file.h"
#include "db/flushed.h"
#include "utils/log.h"

namespace morva::backup {
namespace {

constexpr auto persistInterval = 15min;
/// Soon enough for the alarm to end once room is made on the card, and seldom enough to spare a failing one.
constexpr auto refusedRetryInterval = 1min;

}  // namespace

RamDisk::RamDisk(Path mountPoint, State& state, Worker& worker, dispatch::Dispatcher& dispatcher)
    : mountPoint(std::move(mountPoint)),
      dataDir(state.DataDir),
      state(state),
      database(state.Database),
      worker(worker),
      dispatcher(dispatcher) {}

Path RamDisk::PrepareDatabaseFile() {
    inUse = utils::Exists(mountPoint);
    Path path = (inUse ? mountPoint : dataDir) / db::FileName;
    if (inUse) {
        Logf("[main] Using ramdisk for database");
        loadOntoRamDisk(path);
    } else if (!utils::Exists(path)) {
        // A database file already in place wins over the flushed copy. The copy is removed only
        // after it has loaded, so a failed load leaves it there.
        Result<> loaded = db::LoadFlushed(dataDir, path, dispatcher.Clock());
        if (loaded) loaded = utils::RemoveFile(dataDir / db::FlushedName);
        if (!loaded) Logf("[main] Error unpacking the flushed database: {}", loaded.error());
    }
    return path;
}

void RamDisk::loadOntoRamDisk(const Path& target) {
    // A database that was begun for want of the durable copy is newer than that, but must not win at the next start.
    const Path makeshiftMark = Path(target).concat(".makeshift");
    // The database goes before its mark: if the start is cut short between the two, the next one
    // finds the mark and removes again.
    if (utils::Exists(makeshiftMark) && db::RemoveDatabase(target)) std::ignore = utils::RemoveFile(makeshiftMark);

    const Result<> loaded = db::LoadFlushed(dataDir, target, dispatcher.Clock());
    if (loaded) return;
    Logf("[main] Error restoring the database to ramdisk: {}", loaded.error());
    // With neither file in the data directory there is no history to lose, so copies may be
    // written as usual.
    loadFailed = utils::Exists(dataDir / db::FlushedName) || utils::Exists(dataDir / db::FileName);
    if (loadFailed) std::ignore = utils::WriteFile(makeshiftMark, "");
}

void RamDisk::PersistDatabasePeriodically() {
    if (!inUse) return;
    if (database.InMemory()) return Logf("[main] Not persisting the database, which is in memory only");
    Logf("[main] Persisting database every {}", utils::FormatDuration(persistInterval));
    restartInterval();
    database.OnPersistTrigger([this] { onTrigger(); });
}

void RamDisk::restartInterval() {
    interval = dispatcher.Periodic(refused ? refusedRetryInterval : persistInterval, [this] {
        const Result<> posted = worker.Post([this](const std::stop_token&) {
            const Result<> persisted = persist();
            if (!persisted) Logf("[main] Error persisting database: {}", persisted.error());
            dispatcher.Post([this, persisted] { tell(persisted, false); });
        });
        if (!posted) Logf("[main] Error persisting database: {}", posted.error());
    });
}

void RamDisk::onTrigger() {
    if (triggered.exchange(true)) return;
    const Result<> posted = worker.Post([this](const std::stop_token&) {
        // Cleared before the copy, so a trigger that comes while it is being written queues
        // another; triggers that came earlier are covered by this job.
        triggered = false;
        const Result<> persisted = persist();
        dispatcher.Post([this, persisted] { tell(persisted, true); });
        if (!persisted) return Logf("[main] Error persisting database after trigger: {}", persisted.error());
        Logf("[main] Database persisted after trigger");
    });
    if (!posted) {
        // Else every later trigger would return at the exchange above and none would reach the
        // worker.
        triggered = false;
        Logf("[main] Error persisting database after trigger: {}", posted.error());
    }
}

void RamDisk::tell(const Result<>& persisted, bool onRequest) {
    const bool wasRefused = std::exchange(refused, state.TellRecordsCopied(persisted));
    // The timer restarts when the pace changes, or after a successful copy on request, which makes
    // the next one due a full interval later.
    if (refused != wasRefused || (onRequest && persisted)) restartInterval();
}

void RamDisk::PersistDatabaseOnShutdown() {
    if (!inUse) return;
    if (const Result<> persisted = persist()) {
        Logf("[main] Database persisted on shutdown");
    } else if (db::IsClosed(persisted.error())) {
        Logf("[main] Database already closed before shutdown persist");
    } else {
        Logf("[main] Error persisting database on shutdown: {}", persisted.error());
    }
}

Result<> RamDisk::persist() {
    // A restore that replaces or deletes the database closes it first, so its old records are not
    // flushed over the new state.
    if (!database.IsOpen()) return Fail(db::ClosedError());
    // The copy on flash holds the history that the records in memory lack.
    if (database.InMemory()) return Fail("the database is in memory only, so it does not replace the stored one");
    if (loadFailed) return Fail("the stored database could not be loaded at start, so it is not replaced");

    // Read before the flush: with 40 writes counted and 2 more during the copy, 40 is kept, so the
    // next call sees 42 and copies again.
    const std::int64_t writes = database.GetWriteStats();
    if (writes == persistedWrites && utils::Exists(dataDir / db::FlushedName)) return {};

    const platform::Time began = dispatcher.Clock().Now();
    const std::uint64_t size = TRY(db::FlushCompressed(database, dataDir));
    const auto took = std::chrono::round<std::chrono::milliseconds>(dispatcher.Clock().Since(began));
    Logf("[main] Database flushed: {} KB in {}", size / 1024, utils::FormatDuration(took));
    persistedWrites = writes;
    return {};
}

}  // namespace morva::backup
