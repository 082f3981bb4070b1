#include "sqlite_database.hpp"

#include "confined/space_files.hpp"
#include "connector_args.hpp"
#include "velk/base/os/display_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace velk::detail {

namespace {

constexpr int busy_timeout_ms = 5000;

// Functions a flow's SQL may not call. load_extension: extension loading is
// off for the connection already, refusing the function as well keeps it off
// should that ever change. fts3_tokenizer: with one argument it answers the
// address of a tokenizer inside the SQLite library, and with two it installs
// a tokenizer from an address given as a blob, so SQL could read the
// process's memory layout or make it jump anywhere.
constexpr std::array<std::string_view, 2> denied_functions = {"load_extension", "fts3_tokenizer"};

bool is_denied_function(const char* name) {
    return std::ranges::any_of(denied_functions, [name](std::string_view denied) {
        return sqlite3_stricmp(name, denied.data()) == 0;
    });
}

// A flow's SQL may touch the database it names and nothing else. ATTACH, and
// VACUUM INTO (which attaches its target once it runs), would read or write
// any file the process can reach, past the path guard; both come here as
// SQLITE_ATTACH with the file name when it is written as a literal and null
// when it is computed. The only attachment allowed is the unnamed temporary
// database that a plain VACUUM attaches for its copy: it names no file.
int confine_to_database(void* /*unused*/, int action, const char* first, const char* second,
                        const char* /*database*/, const char* /*trigger*/) {
    switch (action) {
    case SQLITE_ATTACH:
        return first != nullptr && *first == '\0' ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        // Process-wide directories for SQLite's own files, shared with every
        // other connection of the program.
        if (first != nullptr && (sqlite3_stricmp(first, "temp_store_directory") == 0 ||
                                 sqlite3_stricmp(first, "data_store_directory") == 0))
            return SQLITE_DENY;
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return second != nullptr && is_denied_function(second) ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

// Locks the connection to its own database before any SQL runs: at most the
// one attachment a plain VACUUM needs, the authorizer above, no extension
// loading, and defensive mode (no writable schema or other ways of corrupting
// the file on purpose).
bool confine(sqlite3* db) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 1);
    return sqlite3_set_authorizer(db, &confine_to_database, nullptr) == SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0,
                             static_cast<int*>(nullptr)) == SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr)) ==
               SQLITE_OK;
}

} // namespace

std::string sqlite_message(sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    return message != nullptr ? std::string(message) : std::string();
}

std::expected<Database, ConnectorError> open_database(const FlowSpace& space, std::string_view db) {
    auto target = confined::open_target(space, db);
    if (!target) {
        const confined::OpenFailure& failure = target.error();
        if (failure.kind == confined::OpenFailure::Kind::Refused)
            return std::unexpected(config_error(failure.message));
        // The folder could not be opened (gone by now, or the root itself
        // named): what SQLite says when it cannot open its file.
        const std::string shown = path_text(failure.path);
        return std::unexpected(
            io_error(fmt::format("{}: {}: {}", shown, sqlite3_errstr(SQLITE_CANTOPEN), shown)));
    }

    const std::string shown = path_text(target->path);
    const std::string& file = target->path.native();
    if (file.find('\0') != std::string::npos)
        return std::unexpected(
            io_error(fmt::format("{}: {}", shown, "Dateiname enthält ein NUL-Byte")));
    if (!DatabaseFiles::confinable())
        return std::unexpected(io_error(
            fmt::format("{}: {}", shown, "SQLite kann seine Dateien nicht im Ordner halten")));

    // In force before SQLite names the first file, until the connection
    // below is closed.
    auto files = std::make_unique<DatabaseFiles>(std::move(target->dir), target->path);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                       SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    // Closed on every path, also after a failed open.
    Database database(std::move(files), SqliteConnection(raw));
    if (rc != SQLITE_OK) {
        std::string message = raw != nullptr ? sqlite_message(raw) : sqlite3_errstr(rc);
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            message = fmt::format("{}: {}", message, shown);
        return std::unexpected(io_error(fmt::format("{}: {}", shown, message)));
    }
    sqlite3_extended_result_codes(raw, 1);
    if (!confine(raw) || sqlite3_busy_timeout(raw, busy_timeout_ms) != SQLITE_OK)
        return std::unexpected(io_error(fmt::format("{}: {}", shown, sqlite_message(raw))));
    return database;
}

std::expected<SqliteStatement, ConnectorError> prepare_first(sqlite3* db, std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::unexpected(io_error(std::string(sqlite3_errstr(SQLITE_TOOBIG))));
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    SqliteStatement statement(raw);
    if (rc != SQLITE_OK) {
        std::string message = sqlite_message(db);
        const int offset = sqlite3_error_offset(db);
        if ((rc & 0xff) == SQLITE_ERROR && offset >= 0)
            return std::unexpected(
                io_error(fmt::format("{} in {} at offset {}", message, sql, offset)));
        return std::unexpected(io_error(std::move(message)));
    }
    if (!statement)
        return std::unexpected(
            io_error(fmt::format("SQL-Text enthält keine Anweisung: '{}'", sql)));
    return statement;
}

} // namespace velk::detail
