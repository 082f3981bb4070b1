// db_exec, db_query and db_query_one on real SQLite files in a flow root.

#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velk {
namespace {

using Outcome = std::expected<ConnectorResult, ConnectorError>;

class SqliteConnectorTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        make_dir("flows/alpha/data");
        FlowSpace space;
        space.root = at("flows/alpha");
        runtime_.emplace(space);
    }

    Outcome exec(std::string sql, std::optional<std::string> params = std::nullopt,
                 Dict context = {}, std::string db = "data/app.db") {
        return runtime_->execute(
            effect::DbExec{std::move(db), std::move(sql), "out", std::move(params)},
            VelkValue::dict(std::move(context)));
    }
    Outcome query(std::string sql, std::optional<std::string> params = std::nullopt,
                  Dict context = {}) {
        return runtime_->execute(
            effect::DbQuery{"data/app.db", std::move(sql), "out", std::move(params)},
            VelkValue::dict(std::move(context)));
    }
    Outcome query_one(std::string sql) {
        return runtime_->execute(
            effect::DbQueryOne{"data/app.db", std::move(sql), "out", std::nullopt},
            VelkValue::dict({}));
    }

    void create_people() {
        ASSERT_TRUE(exec("CREATE TABLE people (name TEXT, age INTEGER)").has_value());
        ASSERT_TRUE(
            exec("INSERT INTO people VALUES ('Ada', 36), ('Bo', 7), ('Cy', 7)").has_value());
    }

    std::optional<FsConnectorRuntime> runtime_;
};

ConnectorError io(std::string message) {
    return {ConnectorErrorKind::Io, std::move(message)};
}

VelkValue row(Dict entries) {
    return VelkValue::dict(std::move(entries));
}

TEST_F(SqliteConnectorTest, ExecAnswersTheChangedRows) {
    const Outcome create = exec("CREATE TABLE people (name TEXT, age INTEGER)");
    ASSERT_TRUE(create.has_value()) << connector_error_text(create.error());
    EXPECT_EQ(create->value, VelkValue::integer(0));
    EXPECT_TRUE(exists("flows/alpha/data/app.db"));

    const Outcome insert = exec("INSERT INTO people VALUES ('Ada', 36), ('Bo', 7), ('Cy', 7)");
    ASSERT_TRUE(insert.has_value());
    EXPECT_EQ(insert->value, VelkValue::integer(3));
    EXPECT_EQ(insert->record.output, VelkValue::integer(3));
    EXPECT_EQ(insert->record.effect, "db_exec");

    EXPECT_EQ(exec("SELECT * FROM people WHERE age > 100")->value, VelkValue::integer(0));
    EXPECT_EQ(exec("SELECT * FROM people").error(),
              io("Execute returned results - did you mean to call query?"));
}

TEST_F(SqliteConnectorTest, ColumnValuesFollowTheStorageClass) {
    const Outcome typed =
        query("SELECT 1 AS i, 1.5 AS d, NULL AS n, 'Grüße' AS t, CAST(x'41ff42' AS TEXT) AS bad");
    ASSERT_TRUE(typed.has_value()) << connector_error_text(typed.error());
    EXPECT_EQ(typed->value, VelkValue::array({row({{"i", VelkValue::integer(1)},
                                                   {"d", VelkValue::number(1.5)},
                                                   {"n", VelkValue::null()},
                                                   {"t", VelkValue::string("Grüße")},
                                                   {"bad", VelkValue::string("A\uFFFDB")}})}));

    EXPECT_EQ(query("SELECT 1 AS a, 2 AS a")->value,
              VelkValue::array({row({{"a", VelkValue::integer(2)}})}));
}

TEST_F(SqliteConnectorTest, QueryAndQueryOneRows) {
    create_people();
    EXPECT_EQ(query("SELECT name FROM people WHERE age = 7 ORDER BY name")->value,
              VelkValue::array({row({{"name", VelkValue::string("Bo")}}),
                                row({{"name", VelkValue::string("Cy")}})}));
    EXPECT_EQ(query("SELECT name FROM people WHERE age > 100")->value, VelkValue::array({}));

    EXPECT_EQ(query_one("SELECT age FROM people WHERE name = 'Ada'")->value,
              row({{"age", VelkValue::integer(36)}}));
    EXPECT_EQ(query_one("SELECT age FROM people WHERE name = 'Zed'")->value, VelkValue::null());
    EXPECT_EQ(query_one("SELECT age FROM people WHERE age = 7").error(),
              io("db_query_one: erwartet höchstens 1 Zeile, 2 erhalten"));
}

TEST_F(SqliteConnectorTest, BlobColumnsAreRefused) {
    const std::string blob_message = "Invalid column type Blob at index: 1, name: b";
    EXPECT_EQ(query("SELECT 1 AS a, x'00' AS b").error(), io(blob_message));
    // Every row is read before rows are counted: the BLOB of the second row wins.
    EXPECT_EQ(query_one("SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, x'00'").error(),
              io(blob_message));
}

TEST_F(SqliteConnectorTest, ParameterCountMustMatch) {
    create_people();
    const Dict context = {
        {"three",
         VelkValue::array({VelkValue::string("a"), VelkValue::integer(1), VelkValue::integer(2)})},
        {"one", VelkValue::array({VelkValue::string("a")})},
    };
    const std::string sql = "INSERT INTO people VALUES (?, ?)";
    EXPECT_EQ(exec(sql, "three", context).error(),
              io("Wrong number of parameters passed to query. Got 3, needed 2"));
    EXPECT_EQ(exec(sql, "one", context).error(),
              io("Wrong number of parameters passed to query. Got 1, needed 2"));
    EXPECT_EQ(exec(sql).error(), io("Wrong number of parameters passed to query. Got 0, needed 2"));
}

TEST_F(SqliteConnectorTest, ParametersBindByPosition) {
    create_people();
    const Dict context = {
        {"p", VelkValue::array({VelkValue::string("Di"), VelkValue::boolean(true)})},
        {"q", VelkValue::array({VelkValue::integer(1), VelkValue::null()})},
        {"r", VelkValue::array({VelkValue::number(36.0)})},
    };
    const Outcome inserted = exec("INSERT INTO people VALUES (?1, ?2)", "p", context);
    ASSERT_TRUE(inserted.has_value()) << connector_error_text(inserted.error());
    EXPECT_EQ(inserted->record.input,
              row({{"db", VelkValue::string("data/app.db")},
                   {"sql", VelkValue::string("INSERT INTO people VALUES (?1, ?2)")},
                   {"params", *get_path(VelkValue::dict(context), "p")}}));

    EXPECT_EQ(query("SELECT name FROM people WHERE age = ?1 AND ?2 IS NULL", "q", context)->value,
              VelkValue::array({row({{"name", VelkValue::string("Di")}})}));
    EXPECT_EQ(query("SELECT name FROM people WHERE age = ?", "r", context)->value,
              VelkValue::array({row({{"name", VelkValue::string("Ada")}})}));
    EXPECT_EQ(query("SELECT count(*) AS c FROM people")->record.input,
              row({{"db", VelkValue::string("data/app.db")},
                   {"sql", VelkValue::string("SELECT count(*) AS c FROM people")},
                   {"params", VelkValue::null()}}));
}

TEST_F(SqliteConnectorTest, ParamsThatCannotBeBoundTouchNoDatabase) {
    const VelkValue bad_dict = VelkValue::dict({{"k", VelkValue::integer(1)}});
    const Dict context = {
        {"with_dict", VelkValue::array({VelkValue::integer(1), bad_dict})},
        {"scalar", VelkValue::integer(3)},
    };
    struct Case {
        std::string key;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"with_dict", "params-Element nicht bindbar (nur Skalar erlaubt, kein " +
                               diagnostic_text(bad_dict) + ")"},
             {"scalar", "params-Key 'scalar' ist kein Array (got Int(3))"},
             {"absent", "params-Key 'absent' fehlt"},
         }) {
        SCOPED_TRACE(c.key);
        const Outcome result = exec("SELECT ?, ?", c.key, context, "data/never.db");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), (ConnectorError{ConnectorErrorKind::Config, c.message}));
        EXPECT_FALSE(exists("flows/alpha/data/never.db"));
    }
}

TEST_F(SqliteConnectorTest, OnlyTheFirstStatementRuns) {
    create_people();
    const Outcome result =
        exec("DELETE FROM people WHERE name = 'Ada'; DELETE FROM people; DROP TABLE people");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value, VelkValue::integer(1));
    EXPECT_EQ(query("SELECT count(*) AS c FROM people")->value,
              VelkValue::array({row({{"c", VelkValue::integer(2)}})}));
}

TEST_F(SqliteConnectorTest, StatementErrors) {
    create_people();
    EXPECT_EQ(query("SELECT nope FROM people").error(),
              io("no such column: nope in SELECT nope FROM people at offset 7"));
    EXPECT_EQ(exec("SELEC 1").error(), io("near \"SELEC\": syntax error in SELEC 1 at offset 0"));
    // An error SQLite places nowhere is its message alone.
    EXPECT_EQ(exec("INSERT INTO people VALUES (1)").error(),
              io("table people has 2 columns but 1 values were supplied"));
    for (const char* empty : {"", "   ", "-- nothing to do"}) {
        SCOPED_TRACE(empty);
        const Outcome result = exec(empty);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        EXPECT_EQ(result.error().detail,
                  "SQL-Text enthält keine Anweisung: '" + std::string(empty) + "'");
    }
    ASSERT_TRUE(exec("CREATE UNIQUE INDEX one_name ON people(name)").has_value());
    EXPECT_EQ(exec("INSERT INTO people VALUES ('Ada', 1)").error(),
              io("UNIQUE constraint failed: people.name"));
}

TEST_F(SqliteConnectorTest, DatabasePathGoesThroughTheGuard) {
    write("flows/beta/other.db", "");
    struct Case {
        std::string db;
        ConnectorError error;
    };
    const std::vector<Case> cases = {
        {"missing/app.db",
         {ConnectorErrorKind::Config,
          expand("Ziel-Verzeichnis nicht auflösbar: {tmp}/flows/alpha/missing "
                 "(No such file or directory (os error 2))")}},
        {"../beta/other.db",
         {ConnectorErrorKind::Config,
          expand("Pfad liegt außerhalb des Flow-Verzeichnisses: {tmp}/flows/beta/other.db "
                 "(erlaubt: {tmp}/flows/alpha)")}},
        {"data",
         io(expand(
             "{tmp}/flows/alpha/data: unable to open database file: {tmp}/flows/alpha/data"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(exec("CREATE TABLE t (x)", std::nullopt, {}, c.db).error(), c.error);
    }
    EXPECT_EQ(read("flows/beta/other.db"), "");
}

// A second connection holds the write lock for about a second; the busy
// timeout lets the statement wait for it instead of failing at once.
TEST_F(SqliteConnectorTest, WaitsForAnotherConnectionsLock) {
    create_people();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(at("flows/alpha/data/app.db").c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> holder(raw, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto start = std::chrono::steady_clock::now();
    Outcome result;
    std::thread writer([&] { result = exec("INSERT INTO people VALUES ('Ed', 50)"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();

    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, VelkValue::integer(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_GE(result->record.duration_ms, 500U);
}

} // namespace
} // namespace velk
