#include "db/connection.h"

#include <algorithm>

#include <sqlite3.h>

#include "db/errors.h"
#include "utils/lifetime.h"

namespace morva::db {

std::string_view Row::Bytes(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return {data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

std::int64_t Row::Integer(int column) const {
    return sqlite3_column_int64(statement, column);
}

Result<std::unique_ptr<Connection>> Connection::Open(const Path& path) {
    constexpr int lockTimeoutMs = 5000;
    // "unix-excl" holds the file's lock throughout, and keeps the log's index in memory instead of a mapped file.
    constexpr const char* fileLayer = "unix-excl";
    // A URI ("file:" and a query) names a database in memory; the program's paths never begin so.
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;

    std::unique_ptr<Connection> connection(new Connection);
    const int status = sqlite3_open_v2(path.c_str(), &connection->handle, flags, fileLayer);
    if (status != SQLITE_OK) return connection->failure(status);
    sqlite3_busy_timeout(connection->handle, lockTimeoutMs);
    // A restored file comes from outside: nothing in its schema gets to run.
    sqlite3_db_config(connection->handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(connection->handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    TRY(connection->Run("PRAGMA cache_size = -512"));  // KiB
    return connection;
}

Connection::~Connection() {
    for (const auto& [sql, statement] : statements) sqlite3_finalize(statement);
    sqlite3_close(handle);
}

Result<sqlite3_stmt*> Connection::prepare(const std::string& sql) {
    sqlite3_stmt*& statement = statements[sql];
    if (!statement) {
        const int status = sqlite3_prepare_v3(handle, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (status != SQLITE_OK) return failure(status);
    }
    return statement;
}

Result<> Connection::Run(const std::string& sql, std::initializer_list<std::string_view> parameters,
                         const OnRow& onRow) {
    sqlite3_stmt* statement = TRY(prepare(sql));
    const utils::OnExit reset([&] { sqlite3_reset(statement); });

    int index = 0;
    for (const std::string_view bytes : parameters) {
        // A null pointer would bind NULL instead of an empty blob.
        const int status =
            sqlite3_bind_blob64(statement, ++index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_STATIC);
        if (status != SQLITE_OK) return failure(status);
    }
    while (true) {
        const int status = sqlite3_step(statement);
        if (status == SQLITE_DONE) return {};
        if (status != SQLITE_ROW) return failure(status);
        if (onRow && !TRY(onRow(Row(statement)))) return {};
    }
}

Result<std::int64_t> Connection::Integer(const std::string& sql) {
    std::int64_t value = 0;
    TRY(Run(sql, {}, [&](const Row& row) {
        value = row.Integer(0);
        return true;
    }));
    return value;
}

std::int64_t Connection::Changes() const {
    return sqlite3_total_changes64(handle);
}

bool Connection::Checkpoint() {
    int logged = 0;
    int moved = 0;
    return sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &moved) == SQLITE_OK &&
           moved == logged;
}

Result<> Connection::CopyFile(const utils::Sink& sink) {
    const std::int64_t pages = TRY(Integer("PRAGMA page_count"));
    const std::int64_t size = pages * TRY(Integer("PRAGMA page_size"));

    // Through SQLite's own descriptor: closing another one would drop the lock on the file.
    sqlite3_file* file = nullptr;
    sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file);

    std::string piece;
    for (std::int64_t offset = 0; offset < size; offset += std::ssize(piece)) {
        piece.resize(std::min<std::int64_t>(64 * 1024, size - offset));
        const int status = file->pMethods->xRead(file, piece.data(), static_cast<int>(piece.size()), offset);
        if (status != SQLITE_OK) return Fail("{}", sqlite3_errstr(status));
        TRY(sink(piece));
    }
    return {};
}

Result<> Connection::Serialize(const utils::Sink& sink) {
    sqlite3_int64 size = 0;
    const std::unique_ptr<unsigned char, void (*)(void*)> image(sqlite3_serialize(handle, "main", &size, 0),
                                                                sqlite3_free);
    if (!image) return Fail("{}", sqlite3_errstr(SQLITE_NOMEM));
    return sink(utils::BytesToString({image.get(), static_cast<std::size_t>(size)}));
}

Failure Connection::failure(int status) const {
    const std::string_view text = sqlite3_errmsg(handle);
    // Our statements are fixed, so one that SQLite rejects has met a schema that is not ours.
    const bool badContent = status == SQLITE_CORRUPT || status == SQLITE_NOTADB || status == SQLITE_ERROR;
    return badContent ? Fail(CorruptError(text)) : Fail("{}", text);
}

}  // namespace morva::db
