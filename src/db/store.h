#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/bytes.h"
#include "utils/file.h"

namespace morva::db {

class Connection;

enum class Table { PersistValues, Alarms, Events, Timings, PointLog, MultiPointLogs };

/// An ordered set of keys with their values, both plain bytes. One that was never written to is empty.
struct Bucket {
    db::Table Table;
    /// For the tables that hold several series.
    std::string_view Series = {};
};

/// A consistent view of the buckets, and in a write transaction the means to change them.
class Transaction {
public:
    /// Returns whether it wants the next record. The bytes are valid during the call.
    using Visit = std::function<Result<bool>(std::string_view key, std::string_view value)>;

    explicit Transaction(Connection& connection) : connection(connection) {}

    Result<std::optional<std::string>> Get(Bucket bucket, std::string_view key);
    /// From the first key at or after `from`.
    Result<> Forward(Bucket bucket, std::string_view from, const Visit& visit);
    /// From the last key, or from the last one before `before`.
    Result<> Backward(Bucket bucket, std::optional<std::string_view> before, const Visit& visit);
    /// The series that hold records.
    Result<std::vector<std::string>> SeriesOf(Table table);

    /// Writes nothing when the key holds that value already.
    Result<> Put(Bucket bucket, std::string_view key, std::string_view value);
    Result<> Delete(Bucket bucket, std::string_view key);
    Result<> DeleteBefore(Bucket bucket, std::string_view key);
    Result<> Clear(Bucket bucket);

private:
    Connection& connection;
};

/// A transactional key/value store in one SQLite file. Writers take turns; each reader has a connection of its own and
/// neither waits for anyone nor holds anyone up. Unless it is open, everything fails with ClosedError. Safe to use from
/// any thread.
class Store {
public:
    using Work = std::function<Result<>(Transaction&)>;

    Store();
    ~Store();

    /// Creates the file if it is missing or empty. Only a fault in its content is a CorruptError.
    Result<> Open(const Path& path, int pageSize = 0);
    /// In place of Open: a database of this store's own that lives in memory until it is closed.
    Result<> OpenInMemory();
    /// A read that is under way goes on to its end.
    void Close();
    bool IsOpen() const;

    Result<> Read(const Work& work);
    /// All of it or, when `work` fails, nothing. It is on the disk when this returns.
    Result<> Write(const Work& work);

    /// The number of transactions that have changed something since it was opened.
    std::int64_t WriteCount() const { return writeCount; }

    /// Hands over the database as one file, as of one moment. Writers go on meanwhile.
    Result<> Snapshot(const utils::Sink& sink);

    /// Reads every page, so it takes a while.
    Result<> Verify();

private:
    Result<> withReader(const std::function<Result<>(Connection&)>& use);

    std::mutex writerMutex;
    std::unique_ptr<Connection> writer;
    std::atomic<std::int64_t> writeCount = 0;

    mutable std::mutex readersMutex;
    std::optional<Path> openPath;
    std::vector<std::unique_ptr<Connection>> idleReaders;
};

}  // namespace morva::db
