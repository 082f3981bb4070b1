/*
 * Pins down the text of a stored trace and how it is written to disk. Traces built here are
 * compared with golden files in both directions, written and parsed, and a further round trip
 * covers number kinds. The other tests write into a temporary directory and check the returned
 * path, what is left on disk and the error text, whose opening words tell a failed directory
 * creation from a failed write.
 */
#include "trace_test_support.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/runtime/trace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {
namespace {

using json::JsonMember;
using json::JsonObject;
using json::JsonValue;
using trace_test::read_file;
using trace_test::TempDir;
using trace_test::test_data;
using namespace std::string_literals;

// The members b, a, B given in that order, nested values of every JSON kind.
JsonValue rich_context() {
    // integer(1) and number(1.0) sit in one array because the stored text has to keep them apart.
    // 1e20 lies beyond the largest unsigned 64-bit value, about 1.8e19.
    JsonValue deep =
        JsonValue::array({JsonValue::integer(1), JsonValue::integer(-2), JsonValue::number(1.0),
                          JsonValue::number(0.5), JsonValue::number(1e20), JsonValue::boolean(true),
                          JsonValue::null()});
    std::vector<JsonMember> a_members;
    a_members.push_back({"empty", JsonValue::object()});
    a_members.push_back({"deep", std::move(deep)});
    std::vector<JsonMember> members;
    // Holds non-ASCII letters and characters that JSON must escape: quote, backslash, tab, newline
    // and control character 1. The hex escape stands last because it would take in any hex digits
    // that followed.
    members.push_back({"b", JsonValue::string("Grüße \"quoted\" \\ back\ttab\nline\x01")});
    members.push_back({"a", JsonValue::object(JsonObject::from_members(std::move(a_members)))});
    members.push_back({"B", JsonValue::array()});
    return JsonValue::object(JsonObject::from_members(std::move(members)));
}

// An unfinished run: no finish time, and a last record whose context is null. That record's seq is
// 18446744073709551615, which a detour through double would round to 18446744073709551616.
VelkTrace awaiting_trace() {
    return VelkTrace{
        "3f2a9c1e-5b7d-4e21-9a0c-6d8e2f1b4c3a",
        "invoice check",
        "1.2",
        "2025-03-14T09:26:53Z",
        std::nullopt,
        "awaiting",
        {
            TraceRecord{0, "builtin.set.amount", "set", "2025-03-14T09:26:53Z",
                        "2025-03-14T09:26:54Z", rich_context(), "ok"},
            TraceRecord{std::numeric_limits<std::uint64_t>::max(), "await.approval", "await-input",
                        "2025-03-14T09:26:54Z", "2025-03-14T09:26:55Z", JsonValue::null(),
                        "failed"},
        },
    };
}

// A trace without records. Its run id is shorter than eight characters and enters the file name
// whole: 2025-03-14_092653_f_r.velktrace.
VelkTrace finished_trace() {
    return VelkTrace{"r", "f", "1", "2025-03-14T09:26:53Z", "2025-03-14T09:27:00Z", "ok", {}};
}

struct GoldenCase {
    const char* file;
    VelkTrace (*make)();
};

// Test names show the case, not its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.file;
}

const GoldenCase golden_cases[] = {
    {"golden/trace_awaiting.velktrace", awaiting_trace},
    {"golden/trace_finished.velktrace", finished_trace},
};

class TraceGolden : public testing::TestWithParam<GoldenCase> {};

// Together with the next test this ties writer and reader to one stored text; a plain round trip
// would still pass if both changed in the same way.
TEST_P(TraceGolden, WrittenFileIsByteExact) {
    const GoldenCase& c = GetParam();
    TempDir dir;
    const auto path = write_trace(dir.path(), c.make());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_file(*path), read_file(test_data(c.file)));
}

TEST_P(TraceGolden, GoldenFileReadsBackAsTheSameTrace) {
    const GoldenCase& c = GetParam();
    const auto trace = parse_trace(read_file(test_data(c.file)));
    ASSERT_TRUE(trace) << trace.error().text();
    EXPECT_EQ(*trace, c.make());
}

INSTANTIATE_TEST_SUITE_P(Files, TraceGolden, testing::ValuesIn(golden_cases));

TEST(TraceRoundTrip, KeepsIntegersAndFloatsApart) {
    VelkTrace trace = finished_trace();
    trace.records.push_back(
        TraceRecord{7, "e", "k", "s", "t",
                    trace_test::json_of(R"({"i": 1, "f": 1.0, "n": -1, "big": 18446744073709551615,
                               "tiny": 5e-324, "third": 0.3333333333333333})"),
                    "ok"});
    const auto back = parse_trace(trace_to_json(trace));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, trace);
    // The kinds are checked on their own so that the test does not rest on trace equality telling
    // 1 from 1.0.
    const JsonValue& state = back->records[0].context_state;
    EXPECT_TRUE(state.find("i")->is(json::JsonKind::Unsigned));
    EXPECT_TRUE(state.find("f")->is(json::JsonKind::Float));
}

TEST(WriteTrace, CreatesMissingParentsAndNamesTheFile) {
    TempDir dir;
    const auto runs = dir / "space/runs/nested";
    const auto path = write_trace(runs, awaiting_trace());
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, runs / "2025-03-14_092653_invoice-check_3f2a9c1e.velktrace");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(WriteTrace, RewriteWithTheSameIdentityReplacesTheFile) {
    TempDir dir;
    VelkTrace first = awaiting_trace();
    VelkTrace second = first;
    // None of the changed fields enters the file name, so both writes go to one path. The second
    // text is shorter by a record, and bytes left over from the first would spoil the parse below.
    second.status = "ok";
    second.finished_at = "2025-03-14T09:30:00Z";
    second.flow_version = "9";
    second.records.pop_back();
    ASSERT_TRUE(write_trace(dir.path(), first));
    const auto path = write_trace(dir.path(), second);
    ASSERT_TRUE(path);

    // The listing must hold the trace alone, so a temporary file left behind by a write would fail
    // here too.
    std::vector<std::filesystem::path> traces;
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
        traces.push_back(item.path());
    }
    EXPECT_EQ(traces, std::vector{*path});
    EXPECT_EQ(parse_trace(read_file(*path)), second);
}

TEST(WriteTrace, RunsDirThatIsAFileCannotBeCreated) {
    TempDir dir;
    trace_test::write_file(dir / "runs", "not a directory");
    for (const auto& runs : {dir / "runs", dir / "runs/below"}) {
        const auto path = write_trace(runs, finished_trace());
        ASSERT_FALSE(path) << runs;
        EXPECT_TRUE(path.error().starts_with("Kann runs/-Verzeichnis nicht anlegen: "))
            << path.error();
        EXPECT_THAT(path.error(), testing::MatchesRegex("Kann runs/-Verzeichnis nicht anlegen: "
                                                        "[A-Z][a-z ]+ \\(os error [0-9]+\\)"));
    }
    EXPECT_EQ(read_file(dir / "runs"), "not a directory");
}

TEST(WriteTrace, DirectoryInPlaceOfTheFileIsAWriteFailure) {
    TempDir dir;
    // The directory takes the exact name the trace would get. The runs directory itself exists, so
    // the failure comes from the write step and has its own opening words.
    const auto blocked = dir / trace_file_name(finished_trace());
    std::filesystem::create_directory(blocked);
    const auto path = write_trace(dir.path(), finished_trace());
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with("Trace-Schreiben fehlgeschlagen: ")) << path.error();
    EXPECT_THAT(path.error(), testing::MatchesRegex("Trace-Schreiben fehlgeschlagen: "
                                                    "[A-Z][a-z ]+ \\(os error [0-9]+\\)"));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

// A text given in parts is written as the joined text would be, with the
// same failures.
TEST(WriteTrace, PartsAreWrittenAndFailAsTheWholeText) {
    TempDir dir;
    const std::string text = trace_to_json(awaiting_trace());
    const std::string name = trace_file_name(awaiting_trace());
    const std::string_view whole(text);
    // The parts are an empty view, bytes 0 to 9, bytes 10 to 109 and the rest. They point into
    // text, which must outlive them and have at least 110 bytes, or substr throws.
    const std::vector<std::string_view> parts{"", whole.substr(0, 10), whole.substr(10, 100),
                                              whole.substr(110)};
    const auto runs = dir / "space/runs";
    const auto path = write_trace_parts(runs, name, parts);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, runs / name);
    EXPECT_EQ(read_file(*path), text);

    trace_test::write_file(dir / "file", "not a directory");
    std::filesystem::create_directory(runs / "blocked");
    // The first pair fails at creating the directory, the second at writing the file. The s suffix
    // gives both pairs the same type, which the braced list needs.
    for (const auto& [at, file] : {std::pair{dir / "file", name}, std::pair{runs, "blocked"s}}) {
        const auto from_parts = write_trace_parts(at, file, parts);
        const auto from_text = write_trace_text(at, file, text);
        ASSERT_FALSE(from_parts) << at;
        ASSERT_FALSE(from_text) << at;
        EXPECT_EQ(from_parts.error(), from_text.error());
    }
    EXPECT_TRUE(std::filesystem::is_directory(runs / "blocked"));
}

} // namespace
} // namespace velk
