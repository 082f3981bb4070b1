#pragma once

// SQLite connections and statements of the db_* connectors, each owned by a
// value that releases it.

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

// The database file named by `db` (relative to the flow root or absolute
// inside it), created when missing: read-write, URI file names, no mutex of
// its own, extended result codes, a busy timeout of 5000 ms. The connection
// reaches no other file: ATTACH and VACUUM INTO fail with SQLite's "not
// authorized" (when prepared) or "authorization denied" (VACUUM INTO, when
// run), as do the functions load_extension() and fts3_tokenizer() and the
// pragmas temp_store_directory and data_store_directory; a plain VACUUM still
// works. Failures: Config with
// the path guard's message, Io "{}: {}" (resolved path, the database's error
// text).
[[nodiscard]] std::expected<SqliteConnection, ConnectorError> open_database(const FlowSpace& space,
                                                                            std::string_view db);

// The connection's current error text.
[[nodiscard]] std::string sqlite_message(sqlite3* db);

// The first statement of `sql`; the rest of the text is ignored. An error at a
// known position reads "{} in {} at offset {}"; a text without any statement
// is refused.
[[nodiscard]] std::expected<SqliteStatement, ConnectorError> prepare_first(sqlite3* db,
                                                                           std::string_view sql);

} // namespace velk::detail
