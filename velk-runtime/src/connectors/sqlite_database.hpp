#pragma once

// SQLite connections and statements of the db_* connectors, each owned by a
// value that releases it.

#include "sqlite_files.hpp"
#include "velk/core/effect.hpp"
#include "velk/runtime/flow_space.hpp"

#include <sqlite3.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace velk::detail {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// A connection to a database of a flow together with the confinement of its
// files (sqlite_files.hpp). Used on the thread that opened it; the
// connection is closed before the confinement ends.
class Database {
public:
    Database(std::unique_ptr<DatabaseFiles> files, SqliteConnection connection) noexcept
        : files_(std::move(files)), connection_(std::move(connection)) {}
    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) = delete;
    ~Database() = default;

    [[nodiscard]] sqlite3* get() const noexcept { return connection_.get(); }

private:
    // Destroyed in reverse: the connection first.
    std::unique_ptr<DatabaseFiles> files_;
    SqliteConnection connection_;
};

// The database file named by `db` (relative to the flow root or absolute
// inside it), created when missing: read-write, URI file names, no mutex of
// its own, extended result codes, a busy timeout of 5000 ms. The database and
// the files SQLite keeps beside it are opened in its folder as the path
// guard found it, beneath the flow root, however the tree changes meanwhile;
// a name SQLite derives otherwise (through a link swapped in) is refused and
// the open fails with SQLite's "unable to open database file".
//
// The connection reaches no other file: ATTACH and VACUUM INTO fail with
// SQLite's "not authorized" (when prepared) or "authorization denied"
// (VACUUM INTO, when run), as do the functions load_extension() and
// fts3_tokenizer() and the pragmas temp_store_directory and
// data_store_directory; a plain VACUUM still works.
// Failures: Config with the path guard's message (also "Pfad liegt
// außerhalb des Flow-Verzeichnisses: {} (erlaubt: {})" when the folder leads
// out of the root by the time it is opened), Io "{}: {}" (resolved path, the
// database's error text, which is "unable to open database file: {}" with
// the path again also when the folder cannot be opened; "SQLite kann seine
// Dateien nicht im Ordner halten" when SQLite's unix VFS cannot be
// confined).
[[nodiscard]] std::expected<Database, ConnectorError> open_database(const FlowSpace& space,
                                                                    std::string_view db);

// The connection's current error text.
[[nodiscard]] std::string sqlite_message(sqlite3* db);

// The first statement of `sql`; the rest of the text is ignored. An error at a
// known position reads "{} in {} at offset {}"; a text without any statement
// is refused.
[[nodiscard]] std::expected<SqliteStatement, ConnectorError> prepare_first(sqlite3* db,
                                                                           std::string_view sql);

} // namespace velk::detail
