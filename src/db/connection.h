#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "utils/bytes.h"
#include "utils/file.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morva::db {

/// The current row of a query. Its bytes are valid until the next row.
class Row {
public:
    explicit Row(sqlite3_stmt* statement) : statement(statement) {}

    std::string_view Bytes(int column) const;
    std::int64_t Integer(int column) const;

private:
    sqlite3_stmt* statement;
};

/// One connection to a SQLite file, with its prepared statements. Used by one thread at a time. The file is locked
/// against other processes for as long as any connection to it is open.
class Connection {
public:
    /// Returns whether it wants the next row.
    using OnRow = std::function<Result<bool>(const Row&)>;

    static Result<std::unique_ptr<Connection>> Open(const Path& path);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// Runs one statement. The parameters are bound as blobs; `onRow` must not run the same statement.
    Result<> Run(const std::string& sql, std::initializer_list<std::string_view> parameters = {},
                 const OnRow& onRow = {});
    Result<std::int64_t> Integer(const std::string& sql);

    /// The number of rows changed since it was opened.
    std::int64_t Changes() const;

    /// Moves the write-ahead log into the file. False when a reader still needs the file as it was.
    bool Checkpoint();

    // Within a read transaction:

    /// Streams the file, which is the whole database only after a complete checkpoint.
    Result<> CopyFile(const utils::Sink& sink);
    /// Puts the database together in memory, from the file and the log.
    Result<> Serialize(const utils::Sink& sink);

private:
    Connection() = default;

    Result<sqlite3_stmt*> prepare(const std::string& sql);
    Failure failure(int status) const;

    sqlite3* handle = nullptr;
    std::map<std::string, sqlite3_stmt*> statements;
};

}  // namespace morva::db
