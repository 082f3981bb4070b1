// The SQLite connectors keep every file of a database inside the flow root
// while another thread keeps exchanging the database's folder with a link to
// the outside: the database itself, its rollback journal, and the write-ahead
// log with its shared memory.

#include "space_test_support.hpp"
#include "velk/runtime/connector_runtime.hpp"
#include "velk/runtime/flow_space.hpp"
#include "walk_scope.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each side of the race must have been seen this often: writes that landed
// and exchanges of the folder.
constexpr int kWrites = 50;
constexpr int kSwaps = 50;
// Only a hang reaches this.
constexpr auto kSafetyNet = 3min;

// {tmp}/flows/alpha.velm with its space {tmp}/flows/alpha. The flow's
// databases lie in alpha/data; alpha/spare is a link to {tmp}/outside, which
// holds a database of the same name as the flow's and must stay as it is.
class SqliteRaceTest : public test::TempTreeTest {
protected:
    void SetUp() override {
        TempTreeTest::SetUp();
        write("flows/alpha.velm", "");
        make_dir("flows/alpha/data");
        make_dir("outside");
        link("flows/alpha/spare", at("outside").native());

        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(at("outside/app.db").c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (x); INSERT INTO t VALUES ('outside')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }

    // Every file of the outside folder with a hash of its bytes.
    [[nodiscard]] std::map<std::string, std::size_t> outside_files() const {
        std::map<std::string, std::size_t> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(at("outside"))) {
            const std::string name = entry.path().filename().native();
            files[name] = std::hash<std::string>{}(read("outside/" + name));
        }
        return files;
    }

    std::expected<ConnectorResult, ConnectorError> exec(FsConnectorRuntime& runtime, std::string db,
                                                        std::string sql) {
        return runtime.execute(effect::DbExec{std::move(db), std::move(sql), "out", std::nullopt},
                               VelkValue::dict({}));
    }
};

TEST_F(SqliteRaceTest, DatabaseFilesStayInsideWhileTheFolderBecomesALinkToTheOutside) {
    const auto before = outside_files();
    const fs::path data = at("flows/alpha/data");
    const fs::path spare = at("flows/alpha/spare");
    for (const confined::Walk walk : test::kBothWalks) {
        SCOPED_TRACE(test::walk_name(walk));
        const test::WalkScope scope(walk);
        const FlowSpace space = open_flow_space(at("flows/alpha.velm"));
        FsConnectorRuntime runtime(space);
        // wal.db keeps a write-ahead log and its shared memory beside it.
        const auto wal = runtime.execute(
            effect::DbQuery{"data/wal.db", "PRAGMA journal_mode = WAL", "out", std::nullopt},
            VelkValue::dict({}));
        ASSERT_TRUE(wal.has_value()) << connector_error_text(wal.error());
        ASSERT_TRUE(exec(runtime, "data/wal.db", "CREATE TABLE IF NOT EXISTS t (x)"));

        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread swapper([&] {
            while (!stop.load()) {
                if (::renameat2(AT_FDCWD, data.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) ==
                    0)
                    swaps.fetch_add(1);
            }
        });

        int writes = 0;
        int attempts = 0;
        const auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
        while ((writes < kWrites || swaps.load() < kSwaps) &&
               std::chrono::steady_clock::now() < deadline) {
            ++attempts;
            // A database of the outside's name, one that is new each time,
            // and one in write-ahead mode.
            if (exec(runtime, "data/app.db", "CREATE TABLE IF NOT EXISTS t (x)") &&
                exec(runtime, "data/app.db", "INSERT INTO t VALUES ('inside')"))
                ++writes;
            (void)exec(runtime, "data/new" + std::to_string(attempts) + ".db",
                       "CREATE TABLE t (x)");
            (void)exec(runtime, "data/wal.db", "INSERT INTO t VALUES ('inside')");
        }
        stop = true;
        swapper.join();
        if (fs::is_symlink(data))
            ::renameat2(AT_FDCWD, data.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);

        EXPECT_GE(writes, kWrites) << "timed out after " << attempts << " attempts";
        EXPECT_GE(swaps.load(), kSwaps);
        EXPECT_EQ(outside_files(), before);
    }
}

} // namespace
} // namespace velk
