// db_query_one, db_query and db_exec: one SQL statement on an SQLite database
// file inside the flow root. Each call opens its own connection and releases
// statement and connection before it returns.

#include "connectors.hpp"
#include "sqlite_database.hpp"
#include "velk/base/os/display_text.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::detail {

namespace {

// A value that can be bound to a statement parameter.
using SqlParam = std::variant<std::monostate, std::int64_t, double, std::string>;

// The bindable values in binding order, kept beside the form that goes into the call record.
struct Params {
    std::vector<SqlParam> values;
    VelkValue summary; // the Array as found, or Null without a params key
};

// Maps scalars onto what SQLite can store. Null becomes the empty alternative and is later bound
// as NULL; arrays, dicts and other kinds give a Config error.
std::expected<SqlParam, ConnectorError> sql_param_from_value(const VelkValue& value) {
    switch (value.kind()) {
    case ValueKind::Null:
        return SqlParam{};
    case ValueKind::Bool:
        // SQLite has no boolean type, so true is bound as 1 and false as 0; the explicit int64
        // selects the integer alternative.
        return SqlParam{std::int64_t{*value.as_bool() ? 1 : 0}};
    case ValueKind::Int:
        return SqlParam{*value.as_int()};
    case ValueKind::Double:
        return SqlParam{*value.as_double()};
    case ValueKind::String:
        return SqlParam{*value.as_string()};
    default:
        return std::unexpected(config_error(fmt::format(
            "params-Element nicht bindbar (nur Skalar erlaubt, kein {})", diagnostic_text(value))));
    }
}

// Without a key the result is no values and a Null summary, which suits SQL without placeholders.
// The first element that cannot be bound ends the conversion with its error.
std::expected<Params, ConnectorError> params_from_context(const std::optional<std::string>& key,
                                                          const VelkValue& context) {
    Params params;
    if (!key)
        return params;
    const auto items = labelled_array(context, "params", *key);
    if (!items)
        return std::unexpected(items.error());
    params.values.reserve((*items)->size());
    for (const VelkValue& item : **items) {
        auto param = sql_param_from_value(item);
        if (!param)
            return std::unexpected(std::move(param.error()));
        params.values.push_back(std::move(*param));
    }
    // Built from the unconverted items, so the record shows true where 1 is bound.
    params.summary = VelkValue::array(**items);
    return params;
}

// `index` counts from 1, as SQLite's parameter numbers do. The result is SQLite's code, which the
// caller must check.
int bind_one(sqlite3_stmt* statement, int index, const SqlParam& param) {
    struct Binder {
        sqlite3_stmt* statement;
        int index;
        int operator()(std::monostate) const { return sqlite3_bind_null(statement, index); }
        int operator()(std::int64_t i) const { return sqlite3_bind_int64(statement, index, i); }
        int operator()(double d) const { return sqlite3_bind_double(statement, index, d); }
        int operator()(const std::string& s) const {
            // The explicit size keeps text with an embedded NUL byte whole, and SQLITE_TRANSIENT
            // makes SQLite take its own copy, so the string need not outlive the call.
            return sqlite3_bind_text64(statement, index, s.data(), s.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
    };
    return std::visit(Binder{statement, index}, param);
}

// Binds by position; the number given must match the statement's parameter
// count (named parameters count by their index).
std::expected<void, ConnectorError> bind_params(sqlite3* db, sqlite3_stmt* statement,
                                                const std::vector<SqlParam>& values) {
    // This is the highest parameter index, not the number of placeholders: `SELECT ?3` needs 3
    // values.
    const int needed = sqlite3_bind_parameter_count(statement);
    int count = 0;
    for (const SqlParam& param : values) {
        ++count;
        // Stops at the first surplus value, so the message reports at most one too many: 5 values
        // for 2 parameters read "Got 3, needed 2".
        if (count > needed)
            break;
        if (bind_one(statement, count, param) != SQLITE_OK)
            return std::unexpected(io_error(sqlite_message(db)));
    }
    // Also catches too few values; SQLite itself would run the statement and treat the unbound
    // parameters as NULL.
    if (count != needed)
        return std::unexpected(io_error(fmt::format(
            "Wrong number of parameters passed to query. Got {}, needed {}", count, needed)));
    return {};
}

std::vector<std::string> column_names(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        // SQLite answers null here when memory runs out.
        names.emplace_back(name != nullptr ? name : "");
    }
    return names;
}

// Converts the row the statement currently stands on, so the last step must have returned
// SQLITE_ROW. `names` also sets how many columns are read.
std::expected<VelkValue, ConnectorError> row_to_dict(sqlite3_stmt* statement,
                                                     const std::vector<std::string>& names) {
    Dict row;
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        VelkValue value;
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL:
            // Leaves the default value, which is Null.
            break;
        case SQLITE_INTEGER:
            value = VelkValue::integer(sqlite3_column_int64(statement, i));
            break;
        case SQLITE_FLOAT:
            value = VelkValue::number(sqlite3_column_double(statement, i));
            break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            // Asked after sqlite3_column_text, which may convert the value to UTF-8; the length
            // then belongs to the converted text.
            const int bytes = sqlite3_column_bytes(statement, i);
            // SQLite does not check that TEXT holds valid UTF-8, so the bytes go through
            // lossy_utf8 before they become a string.
            value = VelkValue::string(lossy_utf8(
                std::string_view(text != nullptr ? text : "", static_cast<std::size_t>(bytes))));
            break;
        }
        // Only SQLITE_BLOB is left here, hence the fixed word in the message.
        default:
            return std::unexpected(
                io_error(fmt::format("Invalid column type {} at index: {}, name: {}", "Blob", i,
                                     names[static_cast<std::size_t>(i)])));
        }
        // When column names repeat, the last one wins: `SELECT 1 AS a, 2 AS a` gives a single
        // entry a = 2.
        row.insert_or_assign(names[static_cast<std::size_t>(i)], std::move(value));
    }
    return VelkValue::dict(std::move(row));
}

// Every row, converted; the first failure ends the reading.
std::expected<std::vector<VelkValue>, ConnectorError>
read_rows(sqlite3* db, sqlite3_stmt* statement, const std::vector<std::string>& names) {
    std::vector<VelkValue> rows;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            return rows;
        // Includes SQLITE_BUSY once the busy timeout has run out. Rows read so far are dropped.
        if (rc != SQLITE_ROW)
            return std::unexpected(io_error(sqlite_message(db)));
        auto row = row_to_dict(statement, names);
        if (!row)
            return std::unexpected(std::move(row.error()));
        rows.push_back(std::move(*row));
    }
}

// Steps once, which completes a statement that yields no rows, and answers the number of rows
// changed. An UPDATE that matches nothing is a success with 0.
std::expected<VelkValue, ConnectorError> exec_statement(sqlite3* db, sqlite3_stmt* statement) {
    const int step = sqlite3_step(statement);
    const int reset = sqlite3_reset(statement);
    if (step == SQLITE_ROW)
        return std::unexpected(io_error("Execute returned results - did you mean to call query?"));
    if (step != SQLITE_DONE || reset != SQLITE_OK)
        return std::unexpected(io_error(sqlite_message(db)));
    // Counts rows changed directly by INSERT, UPDATE or DELETE, not by triggers. The connection is
    // new, so a CREATE TABLE answers 0.
    return VelkValue::integer(sqlite3_changes64(db));
}

enum class Mode : std::uint8_t { QueryOne, Query, Exec };

ConnectorOutcome run_sql(Mode mode, std::string_view effect, std::string_view db,
                         std::string_view sql, const std::optional<std::string>& params_key,
                         const VelkValue& context, const FlowSpace& space) {
    // Converted before the database is opened: opening creates a missing file, and unusable params
    // should not leave one behind.
    auto params = params_from_context(params_key, context);
    if (!params)
        return std::unexpected(std::move(params.error()));
    // Declared before `statement` and so destroyed after it. A connection closed with
    // sqlite3_close_v2 lives on while a statement is open, which would carry it past the end of
    // its file confinement.
    const auto connection = open_database(space, db);
    if (!connection)
        return std::unexpected(connection.error());
    sqlite3* handle = connection->get();

    // The measured time covers preparing, binding, running and converting rows, including waits
    // for locks, but not opening the database.
    const auto start = std::chrono::steady_clock::now();
    const auto statement = prepare_first(handle, sql);
    if (!statement)
        return std::unexpected(statement.error());
    const std::vector<std::string> names =
        mode == Mode::Exec ? std::vector<std::string>() : column_names(statement->get());
    if (auto bound = bind_params(handle, statement->get(), params->values); !bound)
        return std::unexpected(std::move(bound.error()));

    // Stays Null when db_query_one finds no row.
    VelkValue value;
    if (mode == Mode::Exec) {
        auto changed = exec_statement(handle, statement->get());
        if (!changed)
            return std::unexpected(std::move(changed.error()));
        value = std::move(*changed);
    } else {
        auto rows = read_rows(handle, statement->get(), names);
        if (!rows)
            return std::unexpected(std::move(rows.error()));
        if (mode == Mode::Query) {
            value = VelkValue::array(Array(std::move(*rows)));
        } else if (rows->size() == 1) {
            value = std::move(rows->front());
        } else if (rows->size() > 1) {
            // All rows have been read by now, so the message gives the full number.
            return std::unexpected(io_error(fmt::format(
                "db_query_one: erwartet höchstens 1 Zeile, {} erhalten", rows->size())));
        }
    }
    // Taken before the record is built, which therefore does not count.
    const std::uint64_t elapsed = duration_ms(std::chrono::steady_clock::now() - start);

    // db_call_record
    VelkValue input = set_path(new_dict_value(), "db", VelkValue::string(std::string(db)));
    input = set_path(std::move(input), "sql", VelkValue::string(std::string(sql)));
    // The entry is present even without a params key, then as Null.
    input = set_path(std::move(input), "params", std::move(params->summary));

    ConnectorResult result;
    result.record.effect = std::string(effect);
    result.record.input = std::move(input);
    // Copied here because the same value is moved into the result below; the order of the two must
    // stay.
    result.record.output = value;
    result.record.duration_ms = elapsed;
    result.value = std::move(value);
    return result;
}

} // namespace

// Answers the row's dict itself, Null for no row, and an Io error for two or more.
ConnectorOutcome run_db_query_one(const effect::DbQueryOne& call, const VelkValue& context,
                                  const FlowSpace& space) {
    return run_sql(Mode::QueryOne, "db_query_one", call.database, call.sql, call.params, context,
                   space);
}

// Answers an Array of dicts in the order SQLite delivers them, empty when there are no rows.
ConnectorOutcome run_db_query(const effect::DbQuery& call, const VelkValue& context,
                              const FlowSpace& space) {
    return run_sql(Mode::Query, "db_query", call.database, call.sql, call.params, context, space);
}

// Answers the changed-row count as an integer; a statement that yields a row is an Io error.
ConnectorOutcome run_db_exec(const effect::DbExec& call, const VelkValue& context,
                             const FlowSpace& space) {
    return run_sql(Mode::Exec, "db_exec", call.database, call.sql, call.params, context, space);
}

} // namespace velk::detail
