/*
 * Feeds literal JSON texts to parse_trace and checks which it accepts and which it refuses with an
 * exact message. A table of cases runs through one parameterised test; small builders splice a
 * record list or a context value into an otherwise valid trace, so a case shows just the part it
 * is about. The tests below the table look at the values read: equality of the array and object
 * forms, pairing of names with members, the optional finished_at and the position in the error
 * text.
 */
#include "trace_test_support.hpp"
#include "velk/runtime/trace.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {
namespace {

// One valid record in object form, without list brackets, so a case can use it alone or beside
// others. Namespace-scope objects in one file are initialised in order of definition, so this must
// stay above reading_cases, which reads it while being built.
const std::string record_text =
    R"({"seq": 0, "element_id": "e", "kind": "set", "start_time": "s", "end_time": "t",)"
    R"( "context_state": {"k": 1}, "status": "ok"})";

// A trace document whose "records" hold `records` (a JSON array text).
std::string trace_with_records(const std::string& records) {
    // The records come last, so the caller's text needs just the closing brace after it. It goes
    // in unchecked, which lets a case pass a list of the wrong kind, such as [7].
    return R"({"run_id": "r", "flow_id": "f", "flow_version": "1", "started_at": "a",)"
           R"( "finished_at": null, "status": "ok", "records": )" +
           records + "}";
}

// A trace whose first record's context_state is `state`.
std::string trace_with_state(const std::string& state) {
    // The state sits inside three open levels: trace object, record list, record object. Its
    // outermost bracket is therefore depth 4, so 124 nested arrays reach depth 127 and 125 reach
    // 128.
    return trace_with_records(
        R"([{"seq": 0, "element_id": "e", "kind": "set", "start_time": "s", "end_time": "t",)"
        R"( "context_state": )" +
        state + R"(, "status": "ok"}])");
}

// nested_arrays(3) gives [[[]]], with an empty innermost array; 0 gives empty text, which is no
// JSON value.
std::string nested_arrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// One input with its expected outcome. The table fills the members by position, so their order
// must match the rows.
struct ReadingCase {
    const char* what;
    std::string text;
    // Empty: the text reads as a trace. Otherwise the reader's message (the
    // position comes on top of it).
    std::string error;
};

// Test names show the case, not its bytes.
void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << c.what;
}

// Limits are tried from both sides: arrays of six and eight values around the seven expected, and
// depths 127 and 128. The seq 18446744073709551616 is 2 to the power of 64, one more than a u64
// holds; the expected message shows that it is then taken as floating point.
const ReadingCase reading_cases[] = {
    // accepted
    {"object form", trace_with_records("[" + record_text + "]"), ""},
    {"keys in any order",
     R"({"records": [], "status": "ok", "started_at": "a", "flow_version": "1",)"
     R"( "flow_id": "f", "run_id": "r"})",
     ""},
    {"finished_at missing",
     R"({"run_id": "r", "flow_id": "f", "flow_version": "1", "started_at": "a",)"
     R"( "status": "ok", "records": []})",
     ""},
    {"extra keys at both levels",
     R"({"extra": {"x": [1, 2]}, "run_id": "r", "flow_id": "f", "flow_version": "1",)"
     R"( "started_at": "a", "finished_at": null, "status": "ok", "records": [)"
     R"({"seq": 0, "element_id": "e", "kind": "set", "start_time": "s", "end_time": "t",)"
     R"( "context_state": null, "status": "ok", "Seq": "case differs"}]})",
     ""},
    {"a skipped key holding 1000 levels",
     trace_with_records(
         R"([{"seq": 0, "element_id": "e", "kind": "set", "start_time": "s", "end_time": "t",)"
         R"( "context_state": null, "status": "ok", "deep": )" +
         nested_arrays(1000) + "}]"),
     ""},
    {"array forms of trace and record",
     R"(["r", "f", "1", "a", null, "ok", [[0, "e", "set", "s", "t", {}, "ok"]]])", ""},
    {"white space around the document", " \t\r\n" + trace_with_records("[]") + "\n\r\t ", ""},
    {"context_state of every JSON kind",
     trace_with_records(R"([)" + record_text + R"(,)" +
                        R"({"seq": 1, "element_id": "e", "kind": "k", "start_time": "s",)"
                        R"( "end_time": "t", "context_state": "text", "status": "ok"}])"),
     ""},
    {"depth 127: the context holds 123 further levels", trace_with_state(nested_arrays(124)), ""},
    // refused
    {"a repeated key",
     R"({"run_id": "r", "flow_id": "f", "flow_version": "1", "started_at": "a",)"
     R"( "status": "ok", "status": "error", "records": []})",
     "duplicate field `status`"},
    {"a repeated record key",
     trace_with_records(R"([{"seq": 0, "seq": 1, "element_id": "e", "kind": "k",)"
                        R"( "start_time": "s", "end_time": "t", "context_state": 1,)"
                        R"( "status": "ok"}])"),
     "duplicate field `seq`"},
    {"status missing",
     R"({"run_id": "r", "flow_id": "f", "flow_version": "1", "started_at": "a",)"
     R"( "records": []})",
     "missing field `status`"},
    {"context_state missing",
     trace_with_records(R"([{"seq": 0, "element_id": "e", "kind": "k", "start_time": "s",)"
                        R"( "end_time": "t", "status": "ok"}])"),
     "missing field `context_state`"},
    {"seq 1.0", trace_with_records(R"([[1.0, "e", "k", "s", "t", null, "ok"]])"),
     "invalid type: floating point `1.0`, expected u64"},
    {"seq -1", trace_with_records(R"([[-1, "e", "k", "s", "t", null, "ok"]])"),
     "invalid value: integer `-1`, expected u64"},
    // A minus sign makes any integer signed, zero included.
    {"seq -0", trace_with_records(R"([[-0, "e", "k", "s", "t", null, "ok"]])"),
     "invalid value: integer `-0`, expected u64"},
    {"seq with an exponent", trace_with_records(R"([[1e0, "e", "k", "s", "t", null, "ok"]])"),
     "invalid type: floating point `1.0`, expected u64"},
    {"seq as text", trace_with_records(R"([["1", "e", "k", "s", "t", null, "ok"]])"),
     "invalid type: string \"1\", expected u64"},
    {"seq beyond 64 bits",
     trace_with_records(R"([[18446744073709551616, "e", "k", "s", "t", null, "ok"]])"),
     "invalid type: floating point `1.8446744073709552e19`, expected u64"},
    {"run_id not a string",
     R"({"run_id": 5, "flow_id": "f", "flow_version": "1", "started_at": "a",)"
     R"( "status": "ok", "records": []})",
     "invalid type: integer `5`, expected a string"},
    {"finished_at a number",
     R"({"run_id": "r", "flow_id": "f", "flow_version": "1", "started_at": "a",)"
     R"( "finished_at": 0, "status": "ok", "records": []})",
     "invalid type: integer `0`, expected a string"},
    {"records not an array",
     R"({"run_id": "r", "flow_id": "f", "flow_version": "1", "started_at": "a",)"
     R"( "status": "ok", "records": {}})",
     "invalid type: map, expected a sequence"},
    {"trace array with six values", R"(["r", "f", "1", "a", null, "ok"])",
     "invalid length 6, expected struct VelkTrace with 7 elements"},
    {"trace array with eight values", R"(["r", "f", "1", "a", null, "ok", [], 8])",
     "trailing characters"},
    {"record array with six values", trace_with_records(R"([[0, "e", "k", "s", "t", null]])"),
     "invalid length 6, expected struct TraceRecord with 7 elements"},
    {"record array with eight values",
     trace_with_records(R"([[0, "e", "k", "s", "t", null, "ok", "x"]])"), "trailing characters"},
    {"document of another kind", R"("trace")",
     "invalid type: string \"trace\", expected struct VelkTrace"},
    {"record of another kind", trace_with_records("[7]"),
     "invalid type: integer `7`, expected struct TraceRecord"},
    {"a byte-order mark", "\xEF\xBB\xBF" + trace_with_records("[]"), "expected value"},
    {"text after the document", trace_with_records("[]") + " x", "trailing characters"},
    {"depth 128", trace_with_state(nested_arrays(125)), "recursion limit exceeded"},
    {"empty text", "", "EOF while parsing a value"},
};

class TraceReadingRules : public testing::TestWithParam<ReadingCase> {};

// Runs once per row; whether c.error is empty picks the branch.
TEST_P(TraceReadingRules, AcceptOrRefuseWithTheReadersMessage) {
    const ReadingCase& c = GetParam();
    const auto trace = parse_trace(c.text);
    if (c.error.empty()) {
        // googletest evaluates the streamed text only when the expectation fails, which is when
        // there is an error to read.
        EXPECT_TRUE(trace) << c.what << ": " << trace.error().text();
        return;
    }
    // Fatal, since the checks below read error(), which exists only after a refusal.
    ASSERT_FALSE(trace) << c.what;
    // The message excludes the position, so rows need not count columns.
    // ErrorTextCarriesLineAndColumn checks exact numbers for one input.
    EXPECT_EQ(trace.error().message, c.error) << c.what;
    EXPECT_TRUE(trace.error().has_position()) << c.what;
}

// With no name generator given, googletest numbers the cases by row index. Inserting a row shifts
// the numbers after it, and a filter that names a number then picks another case.
INSTANTIATE_TEST_SUITE_P(Rules, TraceReadingRules, testing::ValuesIn(reading_cases));

TEST(TraceReading, ArrayFormReadsTheSameFieldsAsTheObjectForm) {
    // The array form has no names, so position alone decides: seven values for the trace and seven
    // for its one record.
    const auto from_array = parse_trace(
        R"(["r", "f", "1", "a", "b", "ok", [[3, "e", "set", "s", "t", {"k": 1}, "ok"]]])");
    const auto from_object = parse_trace(
        R"({"run_id": "r", "flow_id": "f", "flow_version": "1", "started_at": "a",)"
        R"( "finished_at": "b", "status": "ok", "records": [{"seq": 3, "element_id": "e",)"
        R"( "kind": "set", "start_time": "s", "end_time": "t", "context_state": {"k": 1},)"
        R"( "status": "ok"}]})");
    ASSERT_TRUE(from_array);
    ASSERT_TRUE(from_object);
    // Compares the whole traces. The two checks after it pin real values, so two readings that
    // agree because both lost something do not pass.
    EXPECT_EQ(*from_array, *from_object);
    EXPECT_EQ(from_array->finished_at, "b");
    EXPECT_EQ(from_array->records.at(0).seq, 3U);
}

// Every field has a value no other field has, and the object lists the
// members in reverse, so a name paired with the wrong member shows.
TEST(TraceReading, EachFieldLandsInItsOwnMember) {
    const auto from_object = parse_trace(
        R"({"records": [{"status": "R7", "context_state": "R6", "end_time": "R5",)"
        R"( "start_time": "R4", "kind": "R3", "element_id": "R2", "seq": 41}],)"
        R"( "status": "T6", "finished_at": "T5", "started_at": "T4", "flow_version": "T3",)"
        R"( "flow_id": "T2", "run_id": "T1"})");
    const auto from_array = parse_trace(
        R"(["T1", "T2", "T3", "T4", "T5", "T6", [[41, "R2", "R3", "R4", "R5", "R6", "R7"]]])");
    // Pointers let one loop check both results without copying; *trace is the parse result and
    // **trace the VelkTrace inside it.
    for (const auto* trace : {&from_object, &from_array}) {
        ASSERT_TRUE(*trace) << (*trace).error().text();
        const VelkTrace& t = **trace;
        EXPECT_EQ(t.run_id, "T1");
        EXPECT_EQ(t.flow_id, "T2");
        EXPECT_EQ(t.flow_version, "T3");
        EXPECT_EQ(t.started_at, "T4");
        EXPECT_EQ(t.finished_at, "T5");
        EXPECT_EQ(t.status, "T6");
        // Fatal, because records[0] on an empty list would read past its end.
        ASSERT_EQ(t.records.size(), 1U);
        const TraceRecord& r = t.records[0];
        EXPECT_EQ(r.seq, 41U);
        EXPECT_EQ(r.element_id, "R2");
        EXPECT_EQ(r.kind, "R3");
        EXPECT_EQ(r.start_time, "R4");
        EXPECT_EQ(r.end_time, "R5");
        // The context is kept as a JSON value, not as text, so it is compared with a JSON string.
        EXPECT_EQ(r.context_state, json::JsonValue::string("R6"));
        EXPECT_EQ(r.status, "R7");
    }
}

TEST(TraceReading, NullAndMissingFinishedAtBothMeanNone) {
    // The piece brings its own trailing comma, so leaving it out still gives valid JSON and the
    // missing key is the sole difference.
    for (const std::string finished : {R"("finished_at": null, )", ""}) {
        const auto trace = parse_trace(R"({"run_id": "r", "flow_id": "f", "flow_version": "1",)"
                                       R"( "started_at": "a", )" +
                                       finished + R"("status": "awaiting", "records": []})");
        ASSERT_TRUE(trace) << finished;
        EXPECT_EQ(trace->finished_at, std::nullopt);
    }
}

TEST(TraceReading, ErrorTextCarriesLineAndColumn) {
    const auto trace = parse_trace("{\n  \"run_id\": 1}");
    ASSERT_FALSE(trace);
    EXPECT_EQ(trace.error().text(),
              "invalid type: integer `1`, expected a string at line 2 column 13");
}

} // namespace
} // namespace velk
