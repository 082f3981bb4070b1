#include "trace_test_support.hpp"
#include "velk/runtime/aggregation.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace velk {

void PrintTo(const NoopStepCount& c, std::ostream* os) {
    *os << "{" << c.element_id << ", " << c.kind << ", runs " << c.runs << ", noop " << c.noop_count
        << "}";
}

namespace {

using trace_test::TempDir;
using trace_test::test_data;
using trace_test::write_file;

// The fixture's manifest, in order:
//   run-a  invoice-check  a.velktrace        five records
//   run-e  Invoice-Check                     another flow by letter case
//   run-b  invoice-check  file null          five records under run-b.velktrace
//   run-c  invoice-check  gone.velktrace     no trace under either name
//   run-f  other                             another flow
//   run-d  invoice-check                     a broken trace file
//   run-a  invoice-check  a.velktrace        the same run listed again
class FixtureAggregation : public testing::Test {
protected:
    static RunAggregation aggregate(std::string_view flow_id) {
        auto result = aggregate_runs(test_data("aggregation_runs"), flow_id);
        EXPECT_TRUE(result) << result.error();
        return result ? std::move(*result) : RunAggregation{};
    }
};

TEST_F(FixtureAggregation, CountsEveryEntryOfTheFlowReadableOrNot) {
    // run-a twice, run-b, run-c (missing trace), run-d (broken trace).
    EXPECT_EQ(aggregate("invoice-check").run_count, 5U);
    EXPECT_EQ(aggregate("Invoice-Check").run_count, 1U);
    EXPECT_EQ(aggregate("INVOICE-CHECK").run_count, 0U);
}

TEST_F(FixtureAggregation, StepCountsSortedByNoopCountStably) {
    // calc:        run-a record 2 equals its predecessor (twice, run-a listed
    //              twice), run-b record 4 ({} after {}); kind of its first
    //              record, not run-b's "other-kind".
    // check:       equal to its predecessor in both copies of run-a.
    // first-null:  the first record of run-b is compared with null, not with
    //              the last record of run-a.
    // wait:        {} after {}.
    // set.total:   {"total": 1.0} after {"total": 1} is no no-op.
    // ask, confirm never equal their predecessor.
    const std::vector<NoopStepCount> expected = {
        {"calc", "compute", 3, 3},        {"check", "validate", 2, 2}, {"first-null", "set", 1, 1},
        {"wait", "pre-await-post", 1, 1}, {"set.total", "set", 4, 0},  {"ask", "await-input", 3, 0},
        {"confirm", "Await", 1, 0},
    };
    EXPECT_EQ(aggregate("invoice-check").noop_step_counts, expected);
}

TEST_F(FixtureAggregation, AbortCountsOnlyExactFailedStatus) {
    // calc fails in both copies of run-a and in run-b; check's "Failed" does
    // not count.
    const std::map<std::string, std::uint64_t, std::less<>> expected = {{"calc", 3}};
    EXPECT_EQ(aggregate("invoice-check").abort_counts, expected);
}

TEST_F(FixtureAggregation, EmptyAwaitKeysAreAwaitsThatNeverAddedAKey) {
    // ask grew in run-a (one key to two), so one growing record is enough;
    // wait's kind holds "await" inside a longer text and never grew; confirm's
    // "Await" is no await kind.
    EXPECT_EQ(aggregate("invoice-check").empty_await_keys, std::vector<std::string>{"wait"});
}

TEST_F(FixtureAggregation, KeepsTheRequestedFlowId) {
    EXPECT_EQ(aggregate("invoice-check").flow_id, "invoice-check");
}

TEST(AggregateRuns, NothingRecordedForTheFlow) {
    struct Case {
        const char* what;
        const char* manifest; // nullptr: no manifest file
    };
    const Case cases[] = {
        {"no manifest", nullptr},
        {"empty list", " [ ] "},
        {"runs of other flows only",
         R"([["r1", "s", "ok", "other", null], ["r2", "s", "ok", "invoice-check-2"]])"},
    };
    for (const Case& c : cases) {
        TempDir runs;
        if (c.manifest != nullptr) {
            write_file(runs / "manifest.json", c.manifest);
        }
        const auto result = aggregate_runs(runs.path(), "invoice-check");
        ASSERT_TRUE(result) << c.what << ": " << result.error();
        EXPECT_EQ(*result, (RunAggregation{"invoice-check", 0, {}, {}, {}})) << c.what;
    }
}

TEST(AggregateRuns, ManifestFailuresEndTheCall) {
    struct Case {
        const char* what;
        const char* prefix;
        void (*prepare)(const std::filesystem::path& runs);
    };
    const Case cases[] = {
        {"empty manifest", "manifest.json parse: ",
         [](const std::filesystem::path& runs) { write_file(runs / "manifest.json", ""); }},
        {"broken manifest", "manifest.json parse: ",
         [](const std::filesystem::path& runs) { write_file(runs / "manifest.json", "[{"); }},
        {"directory named manifest.json", "manifest.json lesen: Is a directory (os error 21)",
         [](const std::filesystem::path& runs) {
             std::filesystem::create_directory(runs / "manifest.json");
         }},
    };
    for (const Case& c : cases) {
        TempDir runs;
        c.prepare(runs.path());
        const auto result = aggregate_runs(runs.path(), "invoice-check");
        ASSERT_FALSE(result) << c.what;
        EXPECT_TRUE(result.error().starts_with(c.prefix)) << c.what << ": " << result.error();
    }
}

TEST(AggregateRuns, AwaitWithNonObjectSnapshotsNeverGrows) {
    TempDir runs;
    VelkTrace t = trace_test::trace("r1");
    t.records = {
        trace_test::record(0, "ask", "await-input", R"([1, 2, 3])"),
        trace_test::record(1, "ask", "await-input", R"("a long text")"),
    };
    const auto path = write_trace(runs.path(), t);
    ASSERT_TRUE(path);
    ASSERT_TRUE(
        update_manifest(runs.path(), trace_test::entry("r1", t.flow_id, manifest_file_of(*path))));
    const auto result = aggregate_runs(runs.path(), t.flow_id);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->empty_await_keys, std::vector<std::string>{"ask"});
    EXPECT_EQ(result->noop_step_counts, (std::vector<NoopStepCount>{{"ask", "await-input", 2, 0}}));
}

// Many traces are read side by side, yet the sums come out as if read in
// manifest order: first-met order, per-trace comparisons, unreadable traces.
TEST(AggregateRuns, ManyTracesSumUpInManifestOrder) {
    TempDir runs;
    constexpr int count = 100;
    std::vector<ManifestEntry> entries;
    for (int i = 0; i < count; ++i) {
        const std::string run_id = "run-" + std::to_string(i);
        const std::string file = run_id + ".velktrace";
        entries.push_back(trace_test::entry(run_id, "invoice-check", file));
        if (i % 10 == 5) {
            continue; // listed, but no trace file
        }
        VelkTrace t = trace_test::trace(run_id);
        t.records.push_back(trace_test::record(0, "e" + std::to_string(i), "set", "{}",
                                               i % 4 == 0 ? "failed" : "ok"));
        if (i % 3 == 0) {
            // Equal to the record before it in this trace only.
            t.records.push_back(trace_test::record(1, "same", "await-input", "{}"));
        }
        write_file(runs / file, trace_to_json(t));
    }
    write_file(runs / "manifest.json", manifest_to_json(entries));

    const auto result = aggregate_runs(runs.path(), "invoice-check");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->run_count, static_cast<std::uint64_t>(count));
    // "same" in 31 traces (every third, less runs 15, 45 and 75), each time
    // equal to the record before it; the rest keep first-met order.
    std::vector<NoopStepCount> expected{{"same", "await-input", 31, 31}};
    std::map<std::string, std::uint64_t, std::less<>> failures;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 5) {
            continue;
        }
        const std::string id = "e" + std::to_string(i);
        expected.push_back({id, "set", 1, 0});
        if (i % 4 == 0) {
            failures[id] = 1;
        }
    }
    EXPECT_EQ(result->noop_step_counts, expected);
    EXPECT_EQ(result->abort_counts, failures);
    EXPECT_EQ(result->empty_await_keys, std::vector<std::string>{"same"});
}

} // namespace
} // namespace velk
