// db_exec, db_query and db_query_one on real SQLite files in a flow root.

#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace {

using Outcome = std::expected<ConnectorResult, ConnectorError>;

// Drives the database effects through FsConnectorRuntime against a real SQLite file and checks
// values, run records and exact error texts. The helpers build an effect for data/app.db, execute
// it with a context dict and hand back the Outcome; what one call writes, the next one reads from
// the file. Later tests cover the limits: which paths and which SQL are refused, and what SQLite
// leaves on disk. For locking, SqliteLockTest adds a second connection that holds the lock, and
// SleepWatchingVfs replaces SQLite's sleeping so that waits can be observed without passing time.
// That VFS must be in place before the connector opens its database and gone before the ordinary
// queries that follow.
class SqliteConnectorTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        // The connector does not create missing parent directories, so the folder for the database
        // has to exist beforehand.
        make_dir("flows/alpha/data");
        FlowSpace space;
        space.root = at("flows/alpha");
        runtime_.emplace(space);
    }

    // `params` is the name of a context entry that holds the array of values, not the values
    // themselves. Without it the statement runs with no parameters.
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
        // Bo and Cy share the age 7 while Ada's 36 is unique, so a filter on age can match two
        // rows, one row or none.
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

// The answer is the number of rows the statement changed, so creating a table gives 0 and
// inserting three people gives 3. The database file need not exist before the first statement.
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

    // A SELECT that yields no row passes as a statement, and its answer is 0, not the 3 of the
    // insert before it. As soon as it yields a row, db_exec refuses it.
    EXPECT_EQ(exec("SELECT * FROM people WHERE age > 100")->value, VelkValue::integer(0));
    EXPECT_EQ(exec("SELECT * FROM people").error(),
              io("Execute returned results - did you mean to call query?"));
}

TEST_F(SqliteConnectorTest, ColumnValuesFollowTheStorageClass) {
    // The bytes 41 ff 42 are "A", a byte that UTF-8 never uses, and "B". The text is not rejected;
    // the bad byte becomes U+FFFD and its neighbours stay.
    const Outcome typed =
        query("SELECT 1 AS i, 1.5 AS d, NULL AS n, 'Grüße' AS t, CAST(x'41ff42' AS TEXT) AS bad");
    ASSERT_TRUE(typed.has_value()) << connector_error_text(typed.error());
    EXPECT_EQ(typed->value, VelkValue::array({row({{"i", VelkValue::integer(1)},
                                                   {"d", VelkValue::number(1.5)},
                                                   {"n", VelkValue::null()},
                                                   {"t", VelkValue::string("Grüße")},
                                                   {"bad", VelkValue::string("A\uFFFDB")}})}));

    // A row is a dict keyed by column name, so of two columns with the same name the later value
    // remains.
    EXPECT_EQ(query("SELECT 1 AS a, 2 AS a")->value,
              VelkValue::array({row({{"a", VelkValue::integer(2)}})}));
}

TEST_F(SqliteConnectorTest, QueryAndQueryOneRows) {
    create_people();
    EXPECT_EQ(query("SELECT name FROM people WHERE age = 7 ORDER BY name")->value,
              VelkValue::array({row({{"name", VelkValue::string("Bo")}}),
                                row({{"name", VelkValue::string("Cy")}})}));
    // No match is an empty array for db_query but null for db_query_one, as the lines below show.
    EXPECT_EQ(query("SELECT name FROM people WHERE age > 100")->value, VelkValue::array({}));

    // One row comes back as the dict itself, not wrapped in an array. Two rows are an error that
    // names the count, so a caller never gets an arbitrary one of them.
    EXPECT_EQ(query_one("SELECT age FROM people WHERE name = 'Ada'")->value,
              row({{"age", VelkValue::integer(36)}}));
    EXPECT_EQ(query_one("SELECT age FROM people WHERE name = 'Zed'")->value, VelkValue::null());
    EXPECT_EQ(query_one("SELECT age FROM people WHERE age = 7").error(),
              io("db_query_one: erwartet höchstens 1 Zeile, 2 erhalten"));
}

TEST_F(SqliteConnectorTest, BlobColumnsAreRefused) {
    // The index in the message counts from zero: b is the second column and is reported as 1.
    const std::string blob_message = "Invalid column type Blob at index: 1, name: b";
    EXPECT_EQ(query("SELECT 1 AS a, x'00' AS b").error(), io(blob_message));
    // Every row is read before rows are counted: the BLOB of the second row wins.
    EXPECT_EQ(query_one("SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, x'00'").error(),
              io(blob_message));
}

// Two placeholders against three, one and no values. Both too many and too few are refused, and
// leaving out `params` counts as zero values, so no placeholder is silently bound to NULL.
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
    // The arrays mix kinds to show how each is bound: true is stored as the integer 1, null as
    // NULL, and the number 36.0 still finds the integer 36 because SQLite compares numbers by
    // value.
    const Dict context = {
        {"p", VelkValue::array({VelkValue::string("Di"), VelkValue::boolean(true)})},
        {"q", VelkValue::array({VelkValue::integer(1), VelkValue::null()})},
        {"r", VelkValue::array({VelkValue::number(36.0)})},
    };
    const Outcome inserted = exec("INSERT INTO people VALUES (?1, ?2)", "p", context);
    ASSERT_TRUE(inserted.has_value()) << connector_error_text(inserted.error());
    // The record keeps the SQL as written and the resolved array of values in place of the key
    // "p". Without parameters its entry is null, as checked at the end of this test.
    EXPECT_EQ(inserted->record.input,
              row({{"db", VelkValue::string("data/app.db")},
                   {"sql", VelkValue::string("INSERT INTO people VALUES (?1, ?2)")},
                   {"params", *get_path(VelkValue::dict(context), "p")}}));

    // Finds Di by the age 1, which is what the boolean true became in the insert. The second value
    // has to arrive as a real NULL for the row to match.
    EXPECT_EQ(query("SELECT name FROM people WHERE age = ?1 AND ?2 IS NULL", "q", context)->value,
              VelkValue::array({row({{"name", VelkValue::string("Di")}})}));
    EXPECT_EQ(query("SELECT name FROM people WHERE age = ?", "r", context)->value,
              VelkValue::array({row({{"name", VelkValue::string("Ada")}})}));
    EXPECT_EQ(query("SELECT count(*) AS c FROM people")->record.input,
              row({{"db", VelkValue::string("data/app.db")},
                   {"sql", VelkValue::string("SELECT count(*) AS c FROM people")},
                   {"params", VelkValue::null()}}));
}

// The parameters are checked before the database is opened. The order shows on disk: opening a new
// path for a statement can create the file, and never.db must not appear.
TEST_F(SqliteConnectorTest, ParamsThatCannotBeBoundTouchNoDatabase) {
    const VelkValue bad_dict = VelkValue::dict({{"k", VelkValue::integer(1)}});
    // In "with_dict" the first element could be bound and the second could not, so one bad element
    // is enough to refuse the whole array.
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
        // The fault lies in the flow's context and not in the database, hence the kind Config.
        EXPECT_EQ(result.error(), (ConnectorError{ConnectorErrorKind::Config, c.message}));
        EXPECT_FALSE(exists("flows/alpha/data/never.db"));
    }
}

TEST_F(SqliteConnectorTest, OnlyTheFirstStatementRuns) {
    create_people();
    // If the whole text ran, the table would be gone. Only Ada is deleted, so the answer is 1 and
    // 3 - 1 = 2 rows are left; the rest of the text is ignored without an error.
    const Outcome result =
        exec("DELETE FROM people WHERE name = 'Ada'; DELETE FROM people; DROP TABLE people");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value, VelkValue::integer(1));
    EXPECT_EQ(query("SELECT count(*) AS c FROM people")->value,
              VelkValue::array({row({{"c", VelkValue::integer(2)}})}));
}

TEST_F(SqliteConnectorTest, StatementErrors) {
    create_people();
    // Offsets count from zero: "SELECT " fills 0 to 6, so the unknown column starts at 7. Where
    // SQLite knows a position, the statement and the offset follow its message.
    EXPECT_EQ(query("SELECT nope FROM people").error(),
              io("no such column: nope in SELECT nope FROM people at offset 7"));
    EXPECT_EQ(exec("SELEC 1").error(), io("near \"SELEC\": syntax error in SELEC 1 at offset 0"));
    // An error SQLite places nowhere is its message alone.
    EXPECT_EQ(exec("INSERT INTO people VALUES (1)").error(),
              io("table people has 2 columns but 1 values were supplied"));
    // SQLite compiles each of these texts to no statement at all and reports no error itself, so
    // the connector has to answer with a message of its own.
    for (const char* empty : {"", "   ", "-- nothing to do"}) {
        SCOPED_TRACE(empty);
        const Outcome result = exec(empty);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, ConnectorErrorKind::Io);
        EXPECT_EQ(result.error().detail,
                  "SQL-Text enthält keine Anweisung: '" + std::string(empty) + "'");
    }
    // The index can be built because the three names differ. It then turns a second Ada into an
    // error that arises while the statement runs, not while it is compiled.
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
    // The first two paths are stopped by the guard, with kind Config: one has no parent directory
    // to resolve, the other leaves the flow's root although the file exists. "data" lies inside
    // the root and passes; it fails only when SQLite tries to open a directory, hence Io.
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
    // The file outside is still empty, so the refusal came before anything was written to it.
    EXPECT_EQ(read("flows/beta/other.db"), "");
}

// The files SQLite keeps beside a database come and go in the database's
// folder: the rollback journal of each write, and the write-ahead log with its
// shared memory, which are folded back and removed when the last connection
// closes.
TEST_F(SqliteConnectorTest, JournalAndWriteAheadLogLiveBesideTheDatabase) {
    create_people();
    // In its default mode SQLite deletes the rollback journal when a write commits.
    EXPECT_FALSE(exists("flows/alpha/data/app.db-journal"));
    const Outcome wal = query("PRAGMA journal_mode = WAL");
    ASSERT_TRUE(wal.has_value()) << connector_error_text(wal.error());
    EXPECT_EQ(wal->value, VelkValue::array({row({{"journal_mode", VelkValue::string("wal")}})}));
    ASSERT_TRUE(exec("INSERT INTO people VALUES ('Di', 12)").has_value());
    EXPECT_EQ(query("SELECT count(*) AS c FROM people")->value,
              VelkValue::array({row({{"c", VelkValue::integer(4)}})}));
    // Write-ahead mode is stored in the database file, so it holds for later connections too.
    EXPECT_EQ(query("PRAGMA journal_mode")->value,
              VelkValue::array({row({{"journal_mode", VelkValue::string("wal")}})}));
    // None of the side files may remain between calls. One left behind would mean that a
    // connection is still open or that the log was not folded back.
    for (const char* beside : {"app.db-journal", "app.db-wal", "app.db-shm"})
        EXPECT_FALSE(exists(std::string("flows/alpha/data/") + beside)) << beside;
}

// A sort too large for memory spills into SQLite's temporary files, which
// live outside the flow root under fresh names and stay allowed.
TEST_F(SqliteConnectorTest, LargeSortsStillUseTemporaryFiles) {
    // The recursion counts from 1 to 100000, and each row is sorted by 200 random bytes, which
    // makes 100000 * 200 = 20,000,000 bytes of keys alone.
    const Outcome sorted = query_one(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "SELECT count(*) AS c FROM (SELECT i FROM n ORDER BY randomblob(200))");
    ASSERT_TRUE(sorted.has_value()) << connector_error_text(sorted.error());
    EXPECT_EQ(sorted->value, row({{"c", VelkValue::integer(100000)}}));
}

// SQL that names any file besides the flow's database is refused by SQLite
// before it touches that file, whether the name is written out, computed or
// bound, and whichever of the connectors runs it.
TEST_F(SqliteConnectorTest, SqlReachesNoOtherFile) {
    create_people();
    // The directory really exists, so a statement that got through could create its file there.
    // That is what gives the emptiness check at the end its meaning.
    make_dir("outside");
    const Dict context = {
        {"p", VelkValue::array({VelkValue::string(expand("{tmp}/outside/p.db"))})}};
    struct Case {
        std::string sql;
        std::optional<std::string> params;
        std::string error;
    };
    // The same target is written as a literal, joined with ||, given as a file: URI and bound as
    // ?1, so a check on the SQL text alone would not catch them all. The wording differs by
    // statement: VACUUM INTO reports "authorization denied", the others "not authorized", and only
    // the function call comes with an offset.
    const std::vector<Case> cases = {
        {"VACUUM INTO '{tmp}/outside/copy.db'", std::nullopt, "authorization denied"},
        {"VACUUM INTO '{tmp}/outside/' || 'joined.db'", std::nullopt, "authorization denied"},
        {"VACUUM main INTO 'file:{tmp}/outside/uri.db'", std::nullopt, "authorization denied"},
        {"VACUUM INTO ?1", "p", "authorization denied"},
        {"ATTACH '{tmp}/outside/o.db' AS o", std::nullopt, "not authorized"},
        {"ATTACH 'file:{tmp}/outside/u.db?mode=rwc' AS u", std::nullopt, "not authorized"},
        {"ATTACH '{tmp}/outside/' || 'e.db' AS e", std::nullopt, "not authorized"},
        {"ATTACH ?1 AS b", "p", "not authorized"},
        {"PRAGMA temp_store_directory = '{tmp}/outside'", std::nullopt, "not authorized"},
        {"SELECT load_extension('{tmp}/outside/ext.so')", std::nullopt,
         "not authorized to use function: load_extension in "
         "SELECT load_extension('{tmp}/outside/ext.so') at offset 7"},
    };
    for (const Case& c : cases) {
        const std::string sql = expand(c.sql);
        SCOPED_TRACE(sql);
        // Each statement goes through db_exec and db_query with the same expected error, since the
        // two take separate paths to SQLite. `params` is set only for the statements with ?1.
        EXPECT_EQ(exec(sql, c.params, context).error(), io(expand(c.error)));
        EXPECT_EQ(query(sql, c.params, context).error(), io(expand(c.error)));
    }
    // No statement left a file behind, not even an empty one, and the flow's own table is intact
    // below.
    EXPECT_TRUE(std::filesystem::is_empty(at("outside")));
    EXPECT_EQ(query("SELECT count(*) AS c FROM people")->value,
              VelkValue::array({row({{"c", VelkValue::integer(3)}})}));
}

// fts3_tokenizer() answers the address of a tokenizer inside the SQLite
// library, and with a second argument installs one from an address: flow SQL
// may not call it, in any letter case, while ordinary functions still work.
TEST_F(SqliteConnectorTest, SqlCannotCallFunctionsThatExposeTheProcess) {
    create_people();
    for (const char* sql :
         {"SELECT fts3_tokenizer('simple')", "SELECT FTS3_Tokenizer('simple', x'00') AS t"}) {
        SCOPED_TRACE(sql);
        // Cuts the function name out of the SQL: "SELECT " is 7 characters long and the name 14.
        // The refusal repeats the name in the letter case of the statement, so a fixed spelling
        // would not match the second one.
        const std::string name = std::string(sql).substr(7, 14);
        const std::string refusal =
            "not authorized to use function: " + name + " in " + sql + " at offset 7";
        EXPECT_EQ(query(sql).error(), io(refusal));
        EXPECT_EQ(exec(sql).error(), io(refusal));
    }
    // The counterpart: the built-in functions lower and count are still allowed.
    EXPECT_EQ(
        query("SELECT lower(name) AS n, count(*) AS c FROM people WHERE age = 36")->value,
        VelkValue::array({row({{"n", VelkValue::string("ada")}, {"c", VelkValue::integer(1)}})}));
}

// VACUUM rebuilds the database through an unnamed temporary one of its own,
// which names no file and stays allowed.
TEST_F(SqliteConnectorTest, PlainVacuumStillWorks) {
    create_people();
    ASSERT_TRUE(exec("DELETE FROM people WHERE age = 7").has_value());
    const Outcome vacuum = exec("VACUUM");
    ASSERT_TRUE(vacuum.has_value()) << connector_error_text(vacuum.error());
    // VACUUM changes no rows, so the answer is 0 and not the 2 of the delete before it.
    EXPECT_EQ(vacuum->value, VelkValue::integer(0));
    EXPECT_EQ(query("SELECT name FROM people")->value,
              VelkValue::array({row({{"name", VelkValue::string("Ada")}})}));
}

// Takes the place of the default VFS while it lives. Every call goes to the
// system's VFS except sleeping, which SQLite does only while a busy handler
// waits for another connection's lock: it returns at once after handing the
// requested microseconds to `on_sleep`, so a test sees each wait as it starts
// and the busy timeout runs out without taking its time.
class SleepWatchingVfs {
public:
    // The default VFS is looked up before this one registers itself. Done later, the lookup would
    // find this object, and each forwarded call would come back to it without end.
    explicit SleepWatchingVfs(std::function<void(int)> on_sleep)
        : real_(sqlite3_vfs_find(nullptr)), on_sleep_(std::move(on_sleep)) {
        // Version 2 of the structure adds xCurrentTimeInt64, which is set below. The members of
        // version 3 stay null, and SQLite does not look at them under this number.
        vfs_.iVersion = 2;
        // SQLite allocates this many bytes for each open file, and the system's xOpen fills them
        // in. The size therefore has to be the system's own, and later reads, writes and locks go
        // straight to the system's file methods without passing through here.
        vfs_.szOsFile = real_->szOsFile;
        vfs_.mxPathname = real_->mxPathname;
        vfs_.zName = "velk-sleep-watch";
        // The callbacks are plain function pointers and can capture nothing. They find their way
        // back to this object through the pointer stored here.
        vfs_.pAppData = this;
        // Each forwarded call passes the system's VFS as first argument, not the one received: the
        // system's functions read their own data from that structure.
        vfs_.xOpen = [](sqlite3_vfs* v, const char* name, sqlite3_file* file, int flags, int* out) {
            return real(v)->xOpen(real(v), name, file, flags, out);
        };
        vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
            return real(v)->xDelete(real(v), name, sync);
        };
        vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
            return real(v)->xAccess(real(v), name, flags, out);
        };
        vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
            return real(v)->xFullPathname(real(v), name, size, out);
        };
        vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) {
            return real(v)->xDlOpen(real(v), name);
        };
        vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) {
            real(v)->xDlError(real(v), size, out);
        };
        vfs_.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
            return real(v)->xDlSym(real(v), handle, symbol);
        };
        vfs_.xDlClose = [](sqlite3_vfs* v, void* handle) { real(v)->xDlClose(real(v), handle); };
        vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
            return real(v)->xRandomness(real(v), size, out);
        };
        // The one call that is not passed on. Returning the full amount tells SQLite that the
        // requested time was slept.
        vfs_.xSleep = [](sqlite3_vfs* v, int microseconds) {
            static_cast<SleepWatchingVfs*>(v->pAppData)->on_sleep_(microseconds);
            return microseconds;
        };
        vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
            return real(v)->xCurrentTime(real(v), out);
        };
        vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
            return real(v)->xGetLastError(real(v), size, out);
        };
        vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
            return real(v)->xCurrentTimeInt64(real(v), out);
        };
        // The 1 makes this the default VFS, so a connection opened without naming a VFS uses it.
        // The connector needs no change to be watched.
        registered_ = sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
        EXPECT_TRUE(registered_);
    }
    // SQLite keeps the address of `vfs_`, and pAppData points at this object, so a copy would
    // carry a pointer back to the first one.
    SleepWatchingVfs(const SleepWatchingVfs&) = delete;
    SleepWatchingVfs& operator=(const SleepWatchingVfs&) = delete;
    // The system's VFS becomes the default again.
    ~SleepWatchingVfs() {
        // Connections opened through this VFS must be closed by now, since SQLite would go on
        // calling into the destroyed object. If registering failed there is nothing to take back.
        if (registered_)
            sqlite3_vfs_unregister(&vfs_);
    }

private:
    // Expects the structure registered here, as only that one has a SleepWatchingVfs behind
    // pAppData.
    static sqlite3_vfs* real(sqlite3_vfs* vfs) {
        return static_cast<SleepWatchingVfs*>(vfs->pAppData)->real_;
    }

    // Starts zeroed, so members the constructor does not set are null.
    sqlite3_vfs vfs_{};
    sqlite3_vfs* real_;
    std::function<void(int)> on_sleep_;
    bool registered_ = false;
};

// Starts each test with the people table in place and its database locked by a second connection.
// Until that connection commits, no statement of the connector gets through, not even a read.
class SqliteLockTest : public SqliteConnectorTest {
protected:
    void SetUp() override {
        SqliteConnectorTest::SetUp();
        create_people();
        // Opened through the system's VFS before any test replaces it.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(at("flows/alpha/data/app.db").c_str(), &raw), SQLITE_OK);
        // Handed over before the next assertion, so the connection is closed even if taking the
        // lock fails.
        holder_.reset(raw);
        // EXCLUSIVE takes the lock at once. A plain BEGIN would wait for the first read or write
        // and leave the database free.
        ASSERT_EQ(sqlite3_exec(holder_.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    // Another connection that holds the database's write lock until it commits.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> holder_{nullptr, &sqlite3_close};
};

// The holder lets go only once the connector's statement has started to wait
// for it: without a busy timeout the statement would fail at once with
// "database is locked" and never wait.
TEST_F(SqliteLockTest, WaitsForAnotherConnectionsLock) {
    int waits = 0;
    // Declared outside the block so that the outcome outlives the VFS. The block's end restores
    // the system's VFS before the results are checked.
    Outcome result;
    {
        const SleepWatchingVfs vfs([&](int) {
            // Commits on the first wait only, because a second COMMIT would fail with no
            // transaction open. The callback runs on this same thread, inside the connector's
            // statement, which works because the holder is a connection of its own.
            if (waits++ == 0) {
                EXPECT_EQ(sqlite3_exec(holder_.get(), "COMMIT", nullptr, nullptr, nullptr),
                          SQLITE_OK);
            }
        });
        result = exec("INSERT INTO people VALUES ('Ed', 50)");
    }
    // At least one wait proves that the insert really met the lock; success alone would also fit a
    // database that was never locked.
    EXPECT_GE(waits, 1);
    ASSERT_TRUE(result.has_value()) << connector_error_text(result.error());
    EXPECT_EQ(result->value, VelkValue::integer(1));
    EXPECT_EQ(query_one("SELECT age FROM people WHERE name = 'Ed'")->value,
              row({{"age", VelkValue::integer(50)}}));
}

// A lock that is never released: the statement waits 5000 ms in all (as SQLite
// counts its sleeps; the watching VFS lets none of them take time) and then
// fails with the locked error.
TEST_F(SqliteLockTest, GivesUpAfterTheBusyTimeout) {
    // Sums the sleeps SQLite asks for, in microseconds.
    std::int64_t waited_us = 0;
    Outcome result;
    {
        const SleepWatchingVfs vfs([&](int microseconds) { waited_us += microseconds; });
        result = exec("INSERT INTO people VALUES ('Ed', 50)");
    }
    EXPECT_EQ(result.error(), io("database is locked"));
    // The busy timeout of 5000 ms is 5,000,000 microseconds. The sum is exact and not merely
    // close, because SQLite shortens its last sleep to what is left of the timeout.
    EXPECT_EQ(waited_us, 5'000'000);
    // The lock has to go before the next query, which would otherwise sit out the timeout in real
    // time and fail as well.
    ASSERT_EQ(sqlite3_exec(holder_.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // Null means that no row was found: the insert that gave up left nothing behind, even after
    // the lock was released.
    EXPECT_EQ(query_one("SELECT age FROM people WHERE name = 'Ed'")->value, VelkValue::null());
}

} // namespace
} // namespace velk
