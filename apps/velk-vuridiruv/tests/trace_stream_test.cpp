// The trace of a run written while it goes on: whatever the run's end, the
// file holds the trace writer's own text of the trace, and nothing else is
// left in the runs directory.

#include "run/trace_stream.hpp"
#include "run_test_support.hpp"
#include "velk/runtime/trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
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
        stream.add({records.begin() + static_cast<std::ptrdiff_t>(at),
                    records.begin() + static_cast<std::ptrdiff_t>(next)});
        at = next;
    }
    const auto path = stream.write(c.final_head);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, runs / trace_file_name(c.final_head));

    VelkTrace whole = c.final_head;
    whole.records = to_trace_records(records);
    EXPECT_EQ(read_file(*path), trace_to_json(whole));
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

TEST(TraceStream, StreamDroppedUnwrittenLeavesNothing) {
    FastScratch scratch;
    {
        TraceStream stream(scratch.path(), head_of("ok", "2024-05-01T08:31:00Z"));
        stream.add(many_records(2000));
    }
    EXPECT_TRUE(names_in(scratch.path()).empty());
}

} // namespace
} // namespace velk::app
