// "list_runs", "load_trace" and "get_aggregation" over the runs that runs,
// resumes and step runs recorded.

#include "run_test_support.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <gtest/gtest.h>

namespace velk::app {
namespace {

using namespace testing;

// Drives the three history queries end to end and compares their answers as text, where a success
// begins with "ok " plus JSON and a failure with "error " plus a message. Each test writes this
// small flow to disk, then fills its runs directory either by really running the flow or by
// writing trace and manifest files by hand. The listing reads the manifest, loading finds one
// trace by run id, and the aggregation combines the flow file with what was recorded. The flow
// sets the same value on both sides of an await, so one run both pauses and ends with a step that
// changes nothing.
constexpr std::string_view history_flow = "flow test.history 1\n  schemaVersion 1\n"
                                          "set a = 1\n"
                                          "await note \"Notiz?\"\n"
                                          "set a = 1\n";

// The helpers return the raw answer rather than parsed JSON, so a test can pin member order and
// escapes as well as values.
class RunHistoryTest : public RunFixture {
protected:
    std::string list(const std::filesystem::path& flow) {
        return call("list_runs", object({{"flowPath", path_arg(flow)}}));
    }
    std::string load(const std::filesystem::path& flow, std::string_view run_id) {
        return call("load_trace", object({{"flowPath", path_arg(flow)}, {"runId", str(run_id)}}));
    }
    std::string aggregation(const std::filesystem::path& flow) {
        return call("get_aggregation", object({{"flowPath", path_arg(flow)}}));
    }
};

// A missing runs directory counts as an empty history for the listing and the aggregation, but
// asking for one particular trace is an error that carries the operating system's message.
TEST_F(RunHistoryTest, NothingRecordedYet) {
    const std::filesystem::path flow = write_flow("h.velm", history_flow);
    EXPECT_EQ(list(flow), "ok []");
    EXPECT_EQ(load(flow, "r-1"), "error Trace-Datei lesen: No such file or directory (os error 2)");
    EXPECT_EQ(aggregation(flow),
              R"(ok {"flow_id":"test.history","run_count":0,)"
              R"("noop_step_counts":[],"abort_counts":{},"empty_await_keys":[]})");
    // Reading created nothing.
    EXPECT_FALSE(std::filesystem::exists(runs_dir_of(flow)));
}

// The run stops at the await and is then resumed under the same run id. The manifest must hold one
// entry before and after, with its status moving from "awaiting" to "ok".
TEST_F(RunHistoryTest, PausedRunListedThenFinishedInPlace) {
    const std::filesystem::path flow = write_flow("h.velm", history_flow);
    const json::JsonValue paused = run_to_end(flow);
    const std::string run_id = text_of(member(paused, "run_id"));

    const std::string listed = list(flow);
    ASSERT_TRUE(listed.starts_with("ok ")) << listed;
    // Skips the three characters of "ok ", which the assertion above has just established.
    const json::JsonValue entries = parse(std::string_view(listed).substr(3));
    ASSERT_EQ(entries.as_array()->size(), 1u);
    const json::JsonValue& entry = entries.as_array()->front();
    // The file value is taken from the entry itself, so this checks that the member exists without
    // pinning its name. The expected members stand in alphabetical order, which is why the
    // record's own order needs the separate check on the raw answer below.
    EXPECT_EQ(normalized(compact(entry)),
              R"({"file":")" + normalized(text_of(member(entry, "file"))) +
                  R"(","flow_id":"test.history","run_id":"<run>","started_at":"<time>",)"
                  R"("status":"awaiting"})");
    // Members in the record's order in the answer itself.
    EXPECT_TRUE(listed.starts_with(R"(ok [{"run_id":")")) << listed;

    const std::string trace = load(flow, run_id);
    ASSERT_TRUE(trace.starts_with("ok ")) << trace;
    // While paused, the trace holds only the first set as seq 0. The await has no record yet, and
    // finished_at stays null.
    EXPECT_EQ(normalized(trace),
              R"(ok {"run_id":"<run>","flow_id":"test.history","flow_version":"1",)"
              R"("started_at":"<time>","finished_at":null,"status":"awaiting","records":[)"
              R"({"seq":0,"element_id":"builtin.set.a","kind":"set","start_time":"<time>",)"
              R"("end_time":"<time>","context_state":{"a":1},"status":"ok"}]})");

    // Everything the resume needs comes from the paused answer. The context travels as JSON text
    // inside a string, and runId ties the continuation to the existing run.
    std::vector<json::JsonMember> args{
        {"path", path_arg(flow)},
        {"position", member(paused, "position")},
        {"key", member(paused, "key")},
        {"value", str("n")},
        {"contextJson", str(compact(member(paused, "context")))},
        {"runId", str(run_id)},
    };
    ASSERT_EQ(call("resume_flow", object(std::move(args))), "ok null");
    ASSERT_TRUE(sink_.wait_for("flow-completed", 2));
    // The string returned by the listing lives only to the end of this statement, so the view into
    // it must be parsed here and not kept.
    const json::JsonValue after = parse(std::string_view(list(flow)).substr(3));
    ASSERT_EQ(after.as_array()->size(), 1u);
    EXPECT_EQ(text_of(member(after.as_array()->front(), "status")), "ok");
    EXPECT_EQ(text_of(member(after.as_array()->front(), "run_id")), run_id);

    // Second "set a = 1" changed nothing: a no-op; the await added a key.
    EXPECT_EQ(
        aggregation(flow),
        R"(ok {"flow_id":"test.history","run_count":1,"noop_step_counts":[)"
        R"({"element_id":"builtin.set.a","kind":"set","runs":2,"noop_count":1},)"
        R"({"element_id":"builtin.await.note","kind":"await-input","runs":1,"noop_count":0}],)"
        R"("abort_counts":{},"empty_await_keys":[]})");
}

TEST_F(RunHistoryTest, TraceFoundUnderItsRunIdWhenTheManifestNamesNoFile) {
    const std::filesystem::path flow = write_flow("h.velm", history_flow);
    const std::filesystem::path runs = runs_dir_of(flow);
    // One failed await with a null context is enough to reach three parts of the aggregation: it
    // counts as a no-op, as an abort and as an await that left no key.
    const VelkTrace trace{
        .run_id = "hand-made",
        .flow_id = "test.history",
        .flow_version = "1",
        .started_at = "2024-05-01T08:30:00Z",
        .finished_at = std::nullopt,
        .status = "error",
        .records = {TraceRecord{.seq = 0,
                                .element_id = "builtin.await.note",
                                .kind = "await-input",
                                .start_time = "2024-05-01T08:30:00Z",
                                .end_time = "2024-05-01T08:30:01Z",
                                .context_state = json::JsonValue::null(),
                                .status = "failed"}},
    };
    // The fixture flow has not been run here, so the directory must be made before the trace and
    // manifest can be written into it.
    std::filesystem::create_directories(runs);
    // The file name is the run id plus the extension. With no file in the manifest entry, that
    // name is what leads the lookup to this trace.
    write_file(runs / "hand-made.velktrace", trace_to_json(trace));
    ASSERT_TRUE(update_manifest(runs, ManifestEntry{.run_id = "hand-made",
                                                    .started_at = trace.started_at,
                                                    .status = "error",
                                                    .flow_id = "test.history",
                                                    .file = std::nullopt})
                    .has_value());
    EXPECT_EQ(load(flow, "hand-made"),
              R"(ok {"run_id":"hand-made","flow_id":"test.history","flow_version":"1",)"
              R"("started_at":"2024-05-01T08:30:00Z","finished_at":null,"status":"error",)"
              R"("records":[{"seq":0,"element_id":"builtin.await.note","kind":"await-input",)"
              R"("start_time":"2024-05-01T08:30:00Z","end_time":"2024-05-01T08:30:01Z",)"
              R"("context_state":null,"status":"failed"}]})");
    EXPECT_EQ(list(flow), R"(ok [{"run_id":"hand-made","started_at":"2024-05-01T08:30:00Z",)"
                          R"("status":"error","flow_id":"test.history","file":null}])");
    // A failed await that added no key.
    EXPECT_EQ(
        aggregation(flow),
        R"(ok {"flow_id":"test.history","run_count":1,"noop_step_counts":[)"
        R"({"element_id":"builtin.await.note","kind":"await-input","runs":1,"noop_count":1}],)"
        R"("abort_counts":{"builtin.await.note":1},"empty_await_keys":["builtin.await.note"]})");
}

// Whatever layout the manifest has, the answer holds its entries as the
// compact writer writes them, escapes and all.
TEST_F(RunHistoryTest, EntriesListedAsReadWhateverTheLayout) {
    const std::filesystem::path flow = write_flow("h.velm", history_flow);
    const std::filesystem::path runs = runs_dir_of(flow);
    std::filesystem::create_directories(runs);
    // The first entry mixes a quote, a backslash, a newline, a control byte and non-ASCII letters.
    // The second has a four-byte UTF-8 character as its run id, an empty start time and no file.
    const std::vector<ManifestEntry> entries = {
        {"esc \"q\" \\ \n\x01", "2025-03-14T09:26:53Z", "ok", "Prüfung €", "x.velktrace"},
        {"\xF0\x9F\x98\x80", "", "awaiting", "f", std::nullopt},
    };
    const std::string expected =
        R"(ok [{"run_id":"esc \"q\" \\ \n\u0001","started_at":"2025-03-14T09:26:53Z",)"
        R"("status":"ok","flow_id":"Prüfung €","file":"x.velktrace"},)"
        "{\"run_id\":\"\xF0\x9F\x98\x80\",\"started_at\":\"\",\"status\":\"awaiting\","
        "\"flow_id\":\"f\",\"file\":null}]";
    const std::string by_hand =
        R"([ ["esc \"q\" \\ \n\u0001", "2025-03-14T09:26:53Z", "ok", "Pr\u00fcfung \u20ac",)"
        R"( "x.velktrace"],)"
        "\n {\"flow_id\": \"f\", \"status\": \"awaiting\", \"started_at\": \"\","
        " \"run_id\": \"\\ud83d\\ude00\"} ]";
    for (const std::string& text : {manifest_to_json(entries), by_hand}) {
        write_file(runs / "manifest.json", text);
        EXPECT_EQ(list(flow), expected) << text;
    }
}

TEST_F(RunHistoryTest, ErrorsArePassedOn) {
    const std::filesystem::path flow = write_flow("h.velm", history_flow);
    // Leaves a valid manifest behind, so the first failure below can only come from the flow file.
    run_to_end(flow);
    // A flow file that no longer parses: its error, though runs are recorded.
    write_file(flow, "flow broken\n");
    EXPECT_TRUE(aggregation(flow).starts_with("error DSL parse error: ")) << aggregation(flow);
    // The flow must parse again, or the aggregation below could still fail on it instead of on the
    // manifest.
    write_file(flow, history_flow);
    // An empty manifest is a parse error, unlike a missing one, which lists as "[]".
    write_file(runs_dir_of(flow) / "manifest.json", "");
    EXPECT_TRUE(list(flow).starts_with("error manifest.json parse: ")) << list(flow);
    EXPECT_TRUE(aggregation(flow).starts_with("error manifest.json parse: ")) << aggregation(flow);
}

} // namespace
} // namespace velk::app
