#include "trace_test_support.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/run_locks.hpp"
#include "velk/runtime/trace.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace velk {
namespace {

using trace_test::TempDir;

constexpr int appending_threads = 8;
constexpr int appends_per_thread = 25;
const std::string run_id = "3f2a9c1e-5b7d-4e21-9a0c-6d8e2f1b4c3a";

// What a resume does: read the run's trace, number the new record after the
// largest seq, write the trace back and update the run's manifest entry.
std::string append_record(const std::filesystem::path& runs, const std::string& element_id) {
    const RunLock lock = lock_run(runs, run_id);
    auto stored = read_trace(runs, run_id);
    VelkTrace trace = stored ? std::move(*stored) : trace_test::trace(run_id);
    std::uint64_t next = 0;
    for (const TraceRecord& r : trace.records) {
        next = std::max(next, r.seq + 1);
    }
    trace.records.push_back(trace_test::record(next, element_id, "set", R"({"k": [1, 2, 3]})"));
    const auto path = write_trace(runs, trace);
    if (!path) {
        return path.error();
    }
    const auto updated =
        update_manifest(runs, ManifestEntry{run_id, trace.started_at, "ok", trace.flow_id,
                                            manifest_file_of(*path)});
    return updated ? std::string() : updated.error();
}

// The appending threads meet at a barrier before each round, so every round
// has all of them reading and rewriting the one trace at once: without the
// run lock, rounds lose records.
TEST(TraceConcurrency, AppendsUnderTheRunLockLoseNoRecord) {
    TempDir runs;
    std::atomic<bool> appending{true};
    std::vector<std::string> reader_errors;
    std::thread reader([&] {
        while (appending.load()) {
            const auto trace = read_trace(runs.path(), run_id);
            // Before the first write there is no file yet; a parse failure
            // would be a torn file.
            if (!trace && !trace.error().starts_with("Trace-Datei lesen: ") &&
                reader_errors.size() < 3) {
                reader_errors.push_back(trace.error());
            }
        }
    });
    std::barrier round(appending_threads);
    std::vector<std::string> errors(appending_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < appending_threads; ++t) {
        threads.emplace_back([&, t] {
            // Every round is met even after a failure, so that no thread waits
            // for one that has stopped.
            for (int i = 0; i < appends_per_thread; ++i) {
                round.arrive_and_wait();
                if (errors[t].empty()) {
                    errors[t] = append_record(runs.path(), fmt::format("t{}-{:02}", t, i));
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    appending = false;
    reader.join();

    EXPECT_EQ(errors, std::vector<std::string>(appending_threads));
    EXPECT_EQ(reader_errors, std::vector<std::string>{});
    const auto trace = read_trace(runs.path(), run_id);
    ASSERT_TRUE(trace) << trace.error();
    std::set<std::string> ids;
    for (std::size_t i = 0; i < trace->records.size(); ++i) {
        EXPECT_EQ(trace->records[i].seq, i);
        ids.insert(trace->records[i].element_id);
    }
    std::set<std::string> expected;
    for (int t = 0; t < appending_threads; ++t) {
        for (int i = 0; i < appends_per_thread; ++i) {
            expected.insert(fmt::format("t{}-{:02}", t, i));
        }
    }
    std::size_t lost = 0;
    for (const std::string& id : expected) {
        lost += ids.contains(id) ? 0 : 1;
    }
    EXPECT_EQ(lost, 0U);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(trace->records.size(), expected.size());
    const auto manifest = read_manifest(runs.path());
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->size(), 1U);
}

TEST(RunLocks, OtherRunsAreNotHeldUp) {
    TempDir runs;
    const RunLock held = lock_run(runs.path(), "run-a");
    auto other = std::async(std::launch::async, [&] {
        const RunLock lock = lock_run(runs.path(), "run-b");
        const RunLock elsewhere = lock_run(runs / "other", "run-a");
    });
    EXPECT_EQ(other.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

TEST(RunLocks, SameRunWaitsForTheHolder) {
    TempDir runs;
    std::atomic<bool> released{false};
    std::optional<RunLock> held = lock_run(runs.path(), "run-a");
    auto waiter = std::async(std::launch::async, [&] {
        const RunLock lock = lock_run(runs / ".", "run-a");
        return released.load();
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    released = true;
    held.reset();
    EXPECT_TRUE(waiter.get());
}

} // namespace
} // namespace velk
