/*
 * Maps buckets of sorted keys onto SQLite tables, where a record is found by its series and key.
 * `Store` holds one writing connection behind a mutex and a pool of reading ones that grows on
 * demand; each piece of work runs inside `transact`, which commits on success and rolls back
 * otherwise. The write-ahead log lets reads go on beside a write. A store has to be opened before
 * use, and reads, writes and snapshots fail with the closed error otherwise.
 */
#include "db/store.h"

#include <array>

#include "db/connection.h"
#include "db/errors.h"
#include "utils/lifetime.h"

namespace morva::db {
namespace {

/// In the order of `Table`. These are the only names that ever enter a statement's text.
constexpr std::array<std::string_view, 6> tableNames{"persist_values", "alarms",   "events",
                                                     "timings",        "PointLog", "MultiPointLogs"};

// The last condition turns the storing of an equal value into no change at all, which
// `Store::Write` relies on when it counts writes.
constexpr std::string_view putStatement =
    "INSERT INTO {} (series, key, value) VALUES (?, ?, ?) "
    "ON CONFLICT (series, key) DO UPDATE SET value = excluded.value WHERE value <> excluded.value";

// A table's name cannot be a bound parameter, so it is put into the text; series, keys and values
// are always bound.
std::string sql(std::string_view pattern, Table table) {
    return fmt::format(fmt::runtime(pattern), tableNames.at(static_cast<std::size_t>(table)));
}

// Holds `visit` by reference, so the result must not outlive the call it is made for. Expects the
// key in the first column and the value in the second.
Connection::OnRow keyAndValueTo(const Transaction::Visit& visit) {
    return [&visit](const Row& row) { return visit(row.Bytes(0), row.Bytes(1)); };
}

/// Runs `work` within a transaction, which it ends on every path.
Result<> transact(Connection& connection, const std::string& begin, const std::function<Result<>()>& work) {
    // Comes before the guard: when the transaction does not even begin, there is nothing to roll
    // back.
    TRY(connection.Run(begin));
    bool committed = false;
    const utils::OnExit rollBack([&] {
        // After some failures SQLite has rolled back by itself, and this one fails harmlessly.
        if (!committed) std::ignore = connection.Run("ROLLBACK");
    });
    TRY(work());
    TRY(connection.Run("COMMIT"));
    // Set only now, because a COMMIT can fail and leave the transaction open, which the guard then
    // ends.
    committed = true;
    return {};
}

Result<> prepareForWriting(Connection& connection, int pageSize) {
    // Has to come before the switch to WAL, since SQLite does not change the page size of a
    // database in that mode. With 0 the default stays.
    if (pageSize > 0) TRY(connection.Run(fmt::format("PRAGMA page_size = {}", pageSize)));
    TRY(connection.Run("PRAGMA journal_mode = WAL"));
    // In WAL mode this syncs the log at each commit, so a committed write outlasts a power cut.
    TRY(connection.Run("PRAGMA synchronous = FULL"));
    // A short log keeps the commit that happens to empty it short, too.
    TRY(connection.Run("PRAGMA wal_autocheckpoint = 256"));
    // Cuts a log that has grown beyond 2 MiB back to that size once it is reset; otherwise the
    // file would keep its largest extent.
    TRY(connection.Run("PRAGMA journal_size_limit = 2097152"));

    return transact(connection, "BEGIN IMMEDIATE", [&]() -> Result<> {
        for (std::size_t i = 0; i < tableNames.size(); ++i) {
            const auto table = static_cast<Table>(i);
            TRY(
                connection.Run(sql("CREATE TABLE IF NOT EXISTS {} (series BLOB, key BLOB, value BLOB NOT NULL, "
                                   "PRIMARY KEY (series, key)) WITHOUT ROWID",
                                   table)));
            // A table of that name but another shape is found out now, not at the first write.
            TRY(connection.Run("EXPLAIN " + sql(putStatement, table)));
        }
        return {};
    });
}

}  // namespace

// Empty when there is no such key, which differs from a stored value of no bytes.
Result<std::optional<std::string>> Transaction::Get(Bucket bucket, std::string_view key) {
    std::optional<std::string> value;
    TRY(connection.Run(sql("SELECT value FROM {} WHERE series = ? AND key = ?", bucket.Table), {bucket.Series, key},
                       [&](const Row& row) {
                           value = row.Bytes(0);
                           return false;
                       }));
    return value;
}

// Includes `from` itself, and an empty one starts at the first key. The walk ends when `visit`
// returns false or fails.
Result<> Transaction::Forward(Bucket bucket, std::string_view from, const Visit& visit) {
    return connection.Run(sql("SELECT key, value FROM {} WHERE series = ? AND key >= ? ORDER BY key", bucket.Table),
                          {bucket.Series, from}, keyAndValueTo(visit));
}

// Excludes `before`, so that a walk each way from the same key never meets a record twice. Without
// it the walk starts at the last key.
Result<> Transaction::Backward(Bucket bucket, std::optional<std::string_view> before, const Visit& visit) {
    if (!before) {
        return connection.Run(sql("SELECT key, value FROM {} WHERE series = ? ORDER BY key DESC", bucket.Table),
                              {bucket.Series}, keyAndValueTo(visit));
    }
    return connection.Run(sql("SELECT key, value FROM {} WHERE series = ? AND key < ? ORDER BY key DESC", bucket.Table),
                          {bucket.Series, *before}, keyAndValueTo(visit));
}

Result<std::vector<std::string>> Transaction::SeriesOf(Table table) {
    // One seek for each series, where DISTINCT would visit every record.
    const std::string next = sql("SELECT series FROM {} WHERE series > ? ORDER BY series LIMIT 1", table);
    std::vector<std::string> names;
    // For "cooling" and "door" it asks three times: after "", after "cooling" and after "door",
    // where nothing is found. As the search begins above the empty name, a series with that name
    // is not listed.
    for (bool found = true; found;) {
        const std::string last = names.empty() ? "" : names.back();
        found = false;
        TRY(connection.Run(next, {last}, [&](const Row& row) {
            found = row.Bytes(0) > last;  // always, unless the file is damaged
            if (found) names.emplace_back(row.Bytes(0));
            return false;
        }));
    }
    return names;
}

Result<> Transaction::Put(Bucket bucket, std::string_view key, std::string_view value) {
    return connection.Run(sql(putStatement, bucket.Table), {bucket.Series, key, value});
}

// A key that does not exist is no failure, and changes nothing.
Result<> Transaction::Delete(Bucket bucket, std::string_view key) {
    return connection.Run(sql("DELETE FROM {} WHERE series = ? AND key = ?", bucket.Table), {bucket.Series, key});
}

Result<> Transaction::DeleteBefore(Bucket bucket, std::string_view key) {
    return connection.Run(sql("DELETE FROM {} WHERE series = ? AND key < ?", bucket.Table), {bucket.Series, key});
}

Result<> Transaction::Clear(Bucket bucket) {
    return connection.Run(sql("DELETE FROM {} WHERE series = ?", bucket.Table), {bucket.Series});
}

Store::Store() = default;

Store::~Store() {
    Close();
}

Result<> Store::Open(const Path& path, int pageSize) {
    // Opened and prepared before the locks are taken, so a failure here leaves the store as it
    // was.
    std::unique_ptr<Connection> connection = TRY(Connection::Open(path));
    TRY(prepareForWriting(*connection, pageSize));

    const std::scoped_lock lock(writerMutex, readersMutex);
    writer = std::move(connection);
    openPath = path;
    return {};
}

// Such a database lives as long as a connection to it, and the writer stays open until `Close`, so
// the records outlast readers that come and go.
Result<> Store::OpenInMemory() {
    // A name that begins with a slash is shared by every connection of the process that uses it: this store's.
    return Open(fmt::format("file:/morva-records-{}?vfs=memdb", static_cast<const void*>(this)));
}

void Store::Close() {
    const std::scoped_lock lock(writerMutex, readersMutex);
    openPath.reset();
    // Only idle readers are closed here. One in use finishes its work, and `withReader` drops it
    // afterwards because the path is gone.
    idleReaders.clear();
    // The last connection to close moves the log into the file.
    writer.reset();
    writeCount = 0;
}

bool Store::IsOpen() const {
    const std::scoped_lock lock(readersMutex);
    return openPath.has_value();
}

// Takes a connection out of the pool for the length of `use` and holds no lock meanwhile, so reads
// run side by side. The pool grows to the largest number of reads that ran at once.
Result<> Store::withReader(const std::function<Result<>(Connection&)>& use) {
    std::unique_ptr<Connection> reader;
    {
        const std::scoped_lock lock(readersMutex);
        if (!openPath) return Fail(ClosedError());
        if (idleReaders.empty()) idleReaders.push_back(TRY(Connection::Open(*openPath)));
        reader = std::move(idleReaders.back());
        idleReaders.pop_back();
    }
    Result<> result = use(*reader);

    const std::scoped_lock lock(readersMutex);
    if (openPath) idleReaders.push_back(std::move(reader));
    return result;
}

Result<> Store::Read(const Work& work) {
    return withReader([&](Connection& reader) {
        Transaction transaction(reader);
        // All walks within one `work` see the same state of the database, whatever is committed
        // meanwhile.
        return transact(reader, "BEGIN", [&] { return work(transaction); });
    });
}

Result<> Store::Write(const Work& work) {
    const std::scoped_lock lock(writerMutex);
    if (!writer) return Fail(ClosedError());

    const std::int64_t changesBefore = writer->Changes();
    Transaction transaction(*writer);
    // IMMEDIATE takes the write lock at the start, so what `work` reads cannot be outdated by the
    // time it writes.
    TRY(transact(*writer, "BEGIN IMMEDIATE", [&] { return work(transaction); }));
    // Counts only transactions that changed a record, and only after their commit.
    if (writer->Changes() != changesBefore) ++writeCount;
    return {};
}

Result<> Store::Snapshot(const utils::Sink& sink) {
    return withReader([&](Connection& reader) {
        return transact(reader, "BEGIN", [&]() -> Result<> {
            // A read that begins while the log is empty keeps every checkpoint away from the file until it ends.
            std::unique_lock lock(writerMutex);
            if (!writer) return Fail(ClosedError());
            const bool fileIsComplete = writer->Checkpoint();
            // BEGIN alone does not start the read; this first query does. It runs under the
            // writer's mutex, so no write of this store falls between the checkpoint and the read.
            TRY(reader.Run("PRAGMA schema_version"));
            lock.unlock();

            // From here on writes go to the log and leave the file alone, so it can be copied as
            // it is. If the checkpoint could not move everything, the file lacks records, and the
            // copy is made through the connection instead.
            return fileIsComplete ? reader.CopyFile(sink) : reader.Serialize(sink);
        });
    });
}

Result<> Store::Verify() {
    return withReader([](Connection& reader) {
        // Stops at the first problem found. A sound database gives the single row "ok"; other text
        // becomes the message of the failure.
        return reader.Run("PRAGMA integrity_check(1)", {}, [](const Row& row) -> Result<bool> {
            if (row.Bytes(0) != "ok") return Fail(CorruptError(row.Bytes(0)));
            return false;
        });
    });
}

}  // namespace morva::db
