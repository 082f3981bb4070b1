// The trace of a run written while it goes on: whatever the run's end, the
// file holds the trace writer's own text of the trace, and nothing else is
// left in the runs directory.

#include "run/trace_stream.hpp"
#include "run_test_support.hpp"
#include "velk/runtime/trace.hpp"
#include "wire/run_json.hpp"
#include "wire/value_text.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk::app {
namespace {

using testing::FastScratch;
using testing::read_file;

// Records whose text passes the stream's chunk size a few times over.
std::vector<StepRecord> many_records(std::size_t count) {
    Dict entries;
    for (int i = 0; i < 12; ++i)
        entries.insert_or_assign("key" + std::to_string(i),
                                 VelkValue::string("Wert \"" + std::to_string(i) + "\" ä\n"));
    VelkValue context = VelkValue::dict(std::move(entries));
    std::vector<StepRecord> records;
    for (std::size_t i = 0; i < count; ++i) {
        context =
            set_path(std::move(context), "n", VelkValue::integer(static_cast<std::int64_t>(i)));
        records.push_back(StepRecord{i, "builtin.set.n", "set", "2024-05-01T08:30:00Z",
                                     "2024-05-01T08:30:01Z", context, "ok"});
    }
    records.back().status = "failed";
    records.back().context = VelkValue::integer(3);
    return records;
}

// The records as a run hands them over: their texts, each context written
// through one ContextTexts as the run writes them.
RecordBatch texts_of(std::span<const StepRecord> records) {
    RecordTexts texts;
    ContextTexts contexts;
    std::string context;
    for (const StepRecord& record : records) {
        context.clear();
        {
            json::CompactText out(context);
            contexts.write(out, record.context);
        }
        (void)texts.add(fields_of(record), context);
    }
    return texts.take();
}

// The texts are megabytes long: a mismatch names where they part instead of
// printing both (gtest's diff of such texts takes more memory than a test
// machine has).
void expect_same_text(const std::string& actual, const std::string& expected) {
    const auto parted = std::ranges::mismatch(actual, expected);
    const auto at = static_cast<std::size_t>(parted.in1 - actual.begin());
    EXPECT_TRUE(actual == expected)
        << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
        << at << ": \"" << actual.substr(at, 80) << "\" instead of \"" << expected.substr(at, 80)
        << "\"";
}

VelkTrace head_of(std::string status, std::optional<std::string> finished_at) {
    return VelkTrace{.run_id = "0b7c9f2e-1d4a-4c3b-9e8f-7a6b5c4d3e2f",
                     .flow_id = "test.stream",
                     .flow_version = "1",
                     .started_at = "2024-05-01T08:30:00Z",
                     .finished_at = std::move(finished_at),
                     .status = std::move(status),
                     .records = {}};
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

struct StreamCase {
    const char* name;
    VelkTrace final_head;
    std::size_t records;
    // The runs directory is made only after the stream started.
    bool runs_dir_later = false;
};

class TraceStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TraceStreamTest, FileIsTheTraceTextOfTheRun) {
    const StreamCase& c = GetParam();
    FastScratch scratch;
    const std::filesystem::path runs = scratch.path() / "runs";
    if (!c.runs_dir_later)
        std::filesystem::create_directory(runs);
    const std::vector<StepRecord> records =
        c.records == 0 ? std::vector<StepRecord>{} : many_records(c.records);
    TraceStream stream(runs, head_of("ok", "2024-05-01T08:31:00Z"));
    // Handed over in uneven batches, as a run does.
    for (std::size_t at = 0; at < records.size();) {
        const std::size_t next = std::min(records.size(), at + 1 + at % 700);
        (void)stream.add(texts_of(std::span(records).subspan(at, next - at)));
        at = next;
    }
    const auto path = stream.write(c.final_head);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, runs / trace_file_name(c.final_head));

    VelkTrace whole = c.final_head;
    whole.records = to_trace_records(records);
    expect_same_text(read_file(*path), trace_to_json(whole));
    EXPECT_EQ(names_in(runs), std::vector{path->filename().string()});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TraceStreamTest,
    ::testing::Values(StreamCase{"completed", head_of("ok", "2024-05-01T08:32:00Z"), 3000},
                      StreamCase{"failed", head_of("error", "2024-05-01T08:32:00Z"), 3000},
                      StreamCase{"paused", head_of("awaiting", std::nullopt), 5},
                      StreamCase{"no_records", head_of("ok", "2024-05-01T08:32:00Z"), 0},
                      StreamCase{"runs_dir_made_later", head_of("ok", "2024-05-01T08:32:00Z"), 5,
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// A write into the staged file that fails midway (here at the file size
// limit) leaves the records to memory, from what the file held on: the trace
// comes out whole once writing works again.
TEST(TraceStream, WriteFailingMidwayKeepsTheRecords) {
    FastScratch scratch;
    const std::filesystem::path runs = scratch.path() / "runs";
    std::filesystem::create_directory(runs);
    const std::vector<StepRecord> records = many_records(3000);
    TraceStream stream(runs, head_of("ok", "2024-05-01T08:31:00Z"));
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit low{.rlim_cur = 600'000, .rlim_max = limit.rlim_max};
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    (void)stream.add(texts_of(std::span(records).first(1000)));
    (void)stream.add(texts_of(std::span(records).subspan(1000)));
    stream.wait();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::signal(SIGXFSZ, old_handler);

    const VelkTrace final_head = head_of("ok", "2024-05-01T08:32:00Z");
    const auto path = stream.write(final_head);
    ASSERT_TRUE(path.has_value()) << path.error();
    VelkTrace whole = final_head;
    whole.records = to_trace_records(records);
    expect_same_text(read_file(*path), trace_to_json(whole));
    EXPECT_EQ(names_in(runs), std::vector{path->filename().string()});
}

TEST(TraceStream, StreamDroppedUnwrittenLeavesNothing) {
    FastScratch scratch;
    {
        TraceStream stream(scratch.path(), head_of("ok", "2024-05-01T08:31:00Z"));
        (void)stream.add(texts_of(many_records(2000)));
    }
    EXPECT_TRUE(names_in(scratch.path()).empty());
}

} // namespace
} // namespace velk::app
