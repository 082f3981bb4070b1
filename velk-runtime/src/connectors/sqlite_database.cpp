#include "sqlite_database.hpp"

#include "display_text.hpp"
#include "velk/runtime/connector_args.hpp"
#include "velk/runtime/path_guard.hpp"

#include <fmt/format.h>

#include <limits>

namespace velk::detail {

namespace {

constexpr int busy_timeout_ms = 5000;

} // namespace

std::string sqlite_message(sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    return message != nullptr ? std::string(message) : std::string();
}

std::expected<SqliteConnection, ConnectorError> open_database(const FlowSpace& space,
                                                              std::string_view db) {
    const GuardedPath path = resolve_target_path(space, db);
    if (!path)
        return std::unexpected(config_error(path.error()));

    const std::string shown = path_text(*path);
    const std::string& file = path->native();
    if (file.find('\0') != std::string::npos)
        return std::unexpected(
            io_error(fmt::format("{}: {}", shown, "Dateiname enthält ein NUL-Byte")));

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                       SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    SqliteConnection connection(raw); // closed on every path, also after a failed open
    if (rc != SQLITE_OK) {
        std::string message = connection ? sqlite_message(connection.get()) : sqlite3_errstr(rc);
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            message = fmt::format("{}: {}", message, shown);
        return std::unexpected(io_error(fmt::format("{}: {}", shown, message)));
    }
    sqlite3_extended_result_codes(connection.get(), 1);
    if (sqlite3_busy_timeout(connection.get(), busy_timeout_ms) != SQLITE_OK)
        return std::unexpected(
            io_error(fmt::format("{}: {}", shown, sqlite_message(connection.get()))));
    return connection;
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
