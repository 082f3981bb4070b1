// "resume_flow": a paused run continued to its next pause and to its end, the
// trace continued in place; the context and answer the page sends back; a
// lost trace; many runs and resumes on one runs directory at once; and a
// process killed while it records runs.

#include "run/run_thread.hpp"
#include "run_test_support.hpp"
#include "velk/app/run_registry.hpp"
#include "velk/app/runs.hpp"
#include "velk/parser/load_flow.hpp"
#include "velk/runtime/flow_space.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <set>
#include <thread>

namespace velk::app {
namespace {

using namespace testing;

// Drives pausing runs through to their end, by two routes. The fixture tests go through the
// "resume_flow" command: a run's "flow-completed" payload supplies the position, key, context and
// run id of the next call, and results are awaited as events on the fixture's sink. The
// concurrency and kill tests call execute_run and execute_resume directly on their own threads,
// with many runs writing into one runs directory. Between these two groups, plain tests cover
// turning the page's JSON and answers back into values. In this flow the elements are greeting 0,
// customer 1, after 2, color 3 and done 4, so the pauses lie at 1 and 3 and the end at 5.
constexpr std::string_view await_flow = "flow test.await 1\n  schemaVersion 1\n"
                                        "set greeting = \"Hallo\"\n"
                                        "await customer \"Kunde?\" ref list:customers\n"
                                        "set after = true\n"
                                        "await color \"Farbe?\" select [Rot:red, Blau:blue]\n"
                                        "set done = true\n";

// Turns one paused result into the next call, so a test can chain pauses by handing each returned
// payload to resume again.
class ResumeFlowTest : public RunFixture {
protected:
    // The await on `list:customers` takes its options from registry/customers.json beside the
    // flow, so that file has to exist before the run reaches the pause. One entry has no label on
    // purpose.
    std::filesystem::path await_flow_file() {
        const std::filesystem::path flow = write_flow("await.velm", await_flow);
        write_file(flow.parent_path() / "registry" / "customers.json",
                   R"([{"uri":"c-1"},{"uri":"c-2","label":"Zwei"}])");
        return flow;
    }

    // "resume_flow" answering the pause of `paused` (a RunResult's JSON), then
    // the next "flow-completed" payload.
    json::JsonValue resume(const std::filesystem::path& flow, const json::JsonValue& paused,
                           std::vector<json::JsonMember> answer) {
        // Position, key and run id go back as the JSON values they came as. The context alone
        // travels as text, since the command takes it as a string and parses it itself.
        std::vector<json::JsonMember> args{
            {"path", path_arg(flow)},
            {"position", member(paused, "position")},
            {"key", member(paused, "key")},
            {"contextJson", str(compact(member(paused, "context")))},
            {"runId", member(paused, "run_id")},
        };
        // The answer comes last and is either "refs" (chosen references) or "value" (typed text or
        // an option).
        for (json::JsonMember& m : answer)
            args.push_back(std::move(m));
        // Counted before the call: the result is sent from another thread and may arrive before
        // the call returns. With a later count the wait could miss it and expect one more.
        const std::size_t before = sink_.payloads("flow-completed").size();
        EXPECT_EQ(call("resume_flow", object(std::move(args))), "ok null");
        // On a timeout there is no payload at index `before`, and at() would throw, so the caller
        // gets null.
        if (!sink_.wait_for("flow-completed", before + 1))
            return json::JsonValue::null();
        // Index `before` is the first payload sent since the count, hence this resume's own
        // result.
        return parse(sink_.payloads("flow-completed").at(before));
    }
};

TEST_F(ResumeFlowTest, PausesThenResumesTwiceContinuingTheSameTrace) {
    const std::filesystem::path flow = await_flow_file();
    const std::filesystem::path runs = runs_dir_of(flow);

    const json::JsonValue first = run_to_end(flow);
    EXPECT_EQ(text_of(member(first, "status")), "awaiting");
    // The position is the index of the await itself, not of the element after it: greeting is 0,
    // customer 1.
    EXPECT_EQ(compact(member(first, "position")), "1");
    EXPECT_EQ(text_of(member(first, "key")), "customer");
    EXPECT_EQ(text_of(member(first, "request")), "Kunde?");
    // An option without a label has no "label" member at all.
    const std::string paused_payload = sink_.payloads("flow-completed").at(0);
    EXPECT_NE(paused_payload.find(R"("options":[{"uri":"c-1"},{"uri":"c-2","label":"Zwei"}],)"),
              std::string::npos)
        << paused_payload;
    EXPECT_EQ(text_of(member(first, "input_type")), "text");
    EXPECT_EQ(compact(member(first, "context")), R"({"greeting":"Hallo"})");
    // This entry has been through parse and compact, so the expected text goes through sorted. Raw
    // payloads are compared without it, which also pins the order of their members.
    EXPECT_EQ(normalized(compact(member(first, "trail").as_array()->back())),
              sorted(R"({"step_id":"builtin.await.customer","step_index":1,)"
                     R"("element_id":"builtin.await.customer","title":null,"category":"step",)"
                     R"("timestamp":"<time>","kind":"await_entered"})"));
    const std::string run_id = text_of(member(first, "run_id"));
    auto trace = read_trace(runs, run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    // A paused run is already on disk, with an open end and one record, that of greeting. The
    // await gets its record only once it is answered.
    EXPECT_EQ(trace->status, "awaiting");
    EXPECT_FALSE(trace->finished_at.has_value());
    ASSERT_EQ(trace->records.size(), 1u);
    auto manifest = read_manifest(runs);
    ASSERT_TRUE(manifest.has_value());
    ASSERT_EQ(manifest->size(), 1u);
    EXPECT_EQ(manifest->front().status, "awaiting");

    // Empties the sink so that names() below holds the events of this resume alone.
    sink_.clear();
    // Answers with a reference, then runs customer, after and color: the first two give a pair of
    // events each, color only its start.
    const json::JsonValue second =
        resume(flow, first, {{"refs", parse(R"([{"uri":"c-2","label":"Zwei"}])")}});
    // The await that pauses again started: its "step-active" came, no
    // "step-done".
    EXPECT_EQ(sink_.names(),
              (std::vector<std::string>{"step-active", "step-done", "step-active", "step-done",
                                        "step-active", "flow-completed"}));
    // The trail tells the run from its beginning: after the "Flow resumed" entry at index 1 comes
    // greeting at index 0, although this resume sent no event for it. steps_run is 3 for greeting,
    // customer and after; the await that pauses again is not counted.
    EXPECT_EQ(
        normalized(sink_.payloads("flow-completed").back()),
        R"({"status":"awaiting","steps_run":3,"context":{"after":true,)"
        R"("customer":[{"$ref":"c-2","label":"Zwei"}],"greeting":"Hallo"},"trail":[)"
        R"({"step_id":"test.await","step_index":1,"element_id":"test.await",)"
        R"("title":"Flow resumed","category":"flow","timestamp":"<time>","kind":"await_entered"},)"
        R"({"step_id":"builtin.set.greeting","step_index":0,"element_id":"builtin.set.greeting",)"
        R"("title":null,"category":"set","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"builtin.await.customer","step_index":1,)"
        R"("element_id":"builtin.await.customer","title":null,"category":"await-input",)"
        R"("timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"builtin.set.after","step_index":2,"element_id":"builtin.set.after",)"
        R"("title":null,"category":"set","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"test.await","step_index":3,"element_id":"test.await",)"
        R"("title":"Awaiting: color","category":"flow","timestamp":"<time>",)"
        R"("kind":"await_entered"}],"error":null,"request":"Farbe?","position":3,)"
        R"("key":"color","options":[{"uri":"red","label":"Rot"},{"uri":"blue","label":"Blau"}],)"
        R"("input_type":"select","run_id":"<run>"})");
    // The run id stays the same across the pause, so the trace read next is the file of the first
    // run, now longer.
    EXPECT_EQ(text_of(member(second, "run_id")), run_id);
    trace = read_trace(runs, run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    ASSERT_EQ(trace->records.size(), 3u);
    // Numbering goes on from the record already there: greeting has 0, so customer gets 1 and
    // after gets 2.
    EXPECT_EQ(trace->records[1].seq, 1u);
    EXPECT_EQ(trace->records[2].seq, 2u);
    EXPECT_EQ(trace->records[2].element_id, "builtin.set.after");

    // The answer to a select is the option's uri, "red", not its label "Rot". From here the run
    // passes color and done and reaches the end.
    const json::JsonValue third = resume(flow, second, {{"value", str("red")}});
    EXPECT_EQ(text_of(member(third, "status")), "ok");
    EXPECT_EQ(compact(member(third, "steps_run")), "5");
    // The closing entry carries index 5, the number of elements, one past the last step.
    EXPECT_EQ(normalized(compact(member(third, "trail").as_array()->back())),
              sorted(R"({"step_id":"test.await","step_index":5,"element_id":"test.await",)"
                     R"("title":"Flow completed","category":"flow","timestamp":"<time>",)"
                     R"("kind":"flow_completed"})"));
    trace = read_trace(runs, run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    EXPECT_EQ(trace->status, "ok");
    EXPECT_TRUE(trace->finished_at.has_value());
    // One record for each element by now, awaits included, numbered 0 to 4 without a gap across
    // three separate executions.
    ASSERT_EQ(trace->records.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(trace->records[i].seq, i);
    manifest = read_manifest(runs);
    ASSERT_TRUE(manifest.has_value());
    // Resuming updates the run's entry instead of adding one: still a single entry, its status
    // gone from "awaiting" to "ok".
    ASSERT_EQ(manifest->size(), 1u);
    EXPECT_EQ(manifest->front().status, "ok");
    EXPECT_EQ(manifest->front().file, trace_file_name(*trace));
}

// A resume whose trace is gone still runs and delivers its result; the loss is told apart from it,
// by an event and a line on the error stream.
TEST_F(ResumeFlowTest, LostTraceIsReportedBeforeTheResult) {
    const std::filesystem::path flow = await_flow_file();
    const json::JsonValue paused = run_to_end(flow);
    const std::string run_id = text_of(member(paused, "run_id"));
    // Only the traces are deleted. The manifest stays, so the run is still listed while its file
    // is missing.
    for (const auto& file : std::filesystem::directory_iterator(runs_dir_of(flow))) {
        if (file.path().extension() == ".velktrace")
            std::filesystem::remove(file.path());
    }
    sink_.clear();
    ::testing::internal::CaptureStderr();
    // resume returns after "flow-completed" arrived, so a message written before the result is
    // inside the captured stretch.
    const json::JsonValue result = resume(flow, paused, {{"refs", parse("[]")}});
    const std::string error_stream = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error_stream, "Resume-Trace-Fortschreibung fehlgeschlagen: Trace-Datei lesen: No "
                            "such file or directory (os error 2)\n");
    const std::vector<std::string> names = sink_.names();
    // Guards the index below: with fewer than two names, size() - 2 would wrap around.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "trace-write-failed");
    EXPECT_EQ(sink_.payloads("trace-write-failed"), std::vector<std::string>{"null"});
    EXPECT_EQ(names.back(), "flow-completed");
    // The run id is handed back although its trace could not be continued.
    EXPECT_EQ(text_of(member(result, "run_id")), run_id);
    // An empty list of references is a real answer: customer becomes an empty array instead of
    // staying unset.
    EXPECT_EQ(compact(member(member(result, "context"), "customer")), "[]");
}

// With five elements, position 5 is the last one accepted and anything above it fails.
TEST_F(ResumeFlowTest, PositionsAtAndBeyondTheEnd) {
    const std::filesystem::path flow =
        write_flow("five.velm", "flow test.five 1\n  schemaVersion 1\nset a = 1\nset b = 2\nset c "
                                "= 3\nset d = 4\nset e = 5\n");
    // Builds the paused result by hand, since no real pause would give these positions. The null
    // run id means there is no trace to continue.
    auto resume_at = [&](std::uint64_t position) {
        json::JsonValue paused = parse(R"({"context":{},"key":"k","run_id":null})");
        paused.as_object()->insert_or_assign("position",
                                             json::JsonValue::unsigned_integer(position));
        return resume(flow, paused, {{"value", str("v")}});
    };

    // Nothing is left to run at position 5. The answer is still stored under its key, while a to e
    // stay absent because the context sent was empty. steps_run is 5 all the same: the elements
    // before the position count as run.
    const json::JsonValue at_end = resume_at(5);
    EXPECT_EQ(text_of(member(at_end, "status")), "ok");
    EXPECT_EQ(compact(member(at_end, "context")), R"({"k":"v"})");
    const json::JsonArray& trail = *member(at_end, "trail").as_array();
    EXPECT_EQ(compact(member(trail.front(), "step_index")), "5");
    EXPECT_EQ(text_of(member(trail.front(), "title")), "Flow resumed");
    EXPECT_EQ(text_of(member(trail.back(), "kind")), "flow_completed");
    EXPECT_EQ(compact(member(trail.back(), "step_index")), "5");
    EXPECT_EQ(compact(member(at_end, "steps_run")), "5");

    // Position 7 fails before the answer is stored, so the context stays empty and no position is
    // given. In the trail the opening entry is capped at the element count, 5, and only the
    // failure entry names 7.
    const json::JsonValue beyond = resume_at(7);
    EXPECT_EQ(text_of(member(beyond, "status")), "error");
    EXPECT_EQ(text_of(member(beyond, "error")),
              "execution failed: resume position 7 out of bounds (elements: 5)");
    EXPECT_EQ(member(beyond, "position"), json::JsonValue::null());
    EXPECT_EQ(compact(member(beyond, "context")), "{}");
    const json::JsonArray& failed_trail = *member(beyond, "trail").as_array();
    EXPECT_EQ(compact(member(failed_trail.front(), "step_index")), "5");
    EXPECT_EQ(compact(member(failed_trail.back(), "step_index")), "7");
    EXPECT_EQ(text_of(member(failed_trail.back(), "kind")), "flow_failed");
}

TEST_F(ResumeFlowTest, MultipleChoiceAnswerIsSplitAndTrimmed) {
    const std::filesystem::path flow = write_flow(
        "multi.velm",
        "flow test.multi 1\n  schemaVersion 1\nawait m \"Welche?\" multiselect [a, b]\n");
    const json::JsonValue paused = run_to_end(flow);
    EXPECT_EQ(text_of(member(paused, "input_type")), "multiselect");
    // Splitting at commas gives " a ", "  ", "b" and an empty last part. Trimming leaves a,
    // nothing, b and nothing, and the empty parts are dropped.
    const json::JsonValue done = resume(flow, paused, {{"value", str(" a ,  ,b,")}});
    EXPECT_EQ(text_of(member(done, "status")), "ok");
    EXPECT_EQ(compact(member(done, "context")), R"({"m":["a","b"]})");
}

// The space's setting outweighs the run id in the call: no runs directory appears and the result's
// run id is null.
TEST_F(ResumeFlowTest, RunIdWithTracesOffChangesNothing) {
    const std::filesystem::path flow =
        write_flow("quiet.velm", "flow q 1\n  schemaVersion 1\nset a = 1\n");
    // Both the directory "quiet" and "quiet.velkspace" sit beside the flow and share its base
    // name, which is how the setting reaches this flow.
    std::filesystem::create_directories(flow.parent_path() / "quiet");
    write_file(flow.parent_path() / "quiet.velkspace", "storage.runs_trace=false\n");
    const json::JsonValue result =
        resume(flow, parse(R"({"position":1,"key":"k","context":{},"run_id":"r-1"})"),
               {{"value", str("x")}});
    EXPECT_EQ(text_of(member(result, "status")), "ok");
    EXPECT_EQ(member(result, "run_id"), json::JsonValue::null());
    EXPECT_FALSE(std::filesystem::exists(flow.parent_path() / "quiet" / "runs"));
}

// These errors come back as the command's own answer, before a run starts, and not as a
// "flow-completed" event.
TEST_F(ResumeFlowTest, CommandRefusesWhatCannotStart) {
    const std::filesystem::path flow =
        write_flow("a.velm", "flow a 1\n  schemaVersion 1\nset a = 1\n");
    // Passes the context text through unparsed, so malformed JSON reaches the command as it
    // stands.
    auto answer = [&](std::string_view context_json, std::optional<std::string> run_id) {
        return call("resume_flow",
                    object({{"path", path_arg(flow)},
                            {"position", json::JsonValue::unsigned_integer(0)},
                            {"key", str("k")},
                            {"contextJson", str(context_json)},
                            {"runId", run_id ? str(*run_id) : json::JsonValue::null()}}));
    };
    // The context has to be an object. A sequence, null and a text that breaks off are each
    // refused with the place where parsing stopped.
    EXPECT_EQ(
        answer("[1]", std::nullopt),
        "error Context parse error: invalid type: sequence, expected a map at line 1 column 1");
    EXPECT_EQ(answer("null", std::nullopt),
              "error Context parse error: invalid type: null, expected a map at line 1 column 4");
    EXPECT_EQ(answer("{", std::nullopt),
              "error Context parse error: EOF while parsing an object at line 1 column 1");
    // A runs directory that cannot be made is probed only with a run id.
    write_file(runs_dir_of(flow), "no folder");
    // A plain file stands where the runs directory belongs. With a run id the call is refused; the
    // same call without one starts, as the next check shows.
    EXPECT_TRUE(answer("{}", "r").starts_with("error The run was not started"));
    EXPECT_EQ(answer("{}", std::nullopt), "ok null");
    // The accepted call runs on after its answer, so the test waits for its result before it ends.
    ASSERT_TRUE(sink_.wait_for("flow-completed", 1));
}

TEST(ContextFromJson, RebuildsTheValuesThePageSendsBack) {
    struct Case {
        std::string_view json;
        std::string_view expected;
    };
    // Empty text counts as an empty context. A dotted key opens nested dicts and replaces a plain
    // value in its way: "a":5 followed by "a.b":1 leaves only b under a. "$ref" makes a reference
    // only when it holds a string; a label that is no string is dropped, and so are further
    // members. 9223372036854775808 is one above the largest signed 64-bit integer and becomes a
    // double. "$ctxref" is not turned back into a context reference but stays a dict.
    const std::vector<Case> cases{
        {"", "Dict({})"},
        {" {} ", "Dict({})"},
        {R"({"a.b":1})", R"(Dict({"a": Dict({"b": Int(1)})}))"},
        {R"({"a":5,"a.b":1})", R"(Dict({"a": Dict({"b": Int(1)})}))"},
        {R"({"r":{"$ref":"u","label":"L","x":1}})",
         R"(Dict({"r": Ref(VelkRef { uri: "u", label: Some("L") })}))"},
        {R"({"r":{"$ref":"u","label":2}})",
         R"(Dict({"r": Ref(VelkRef { uri: "u", label: None })}))"},
        {R"({"r":{"$ref":5}})", R"(Dict({"r": Dict({"$ref": Int(5)})}))"},
        {R"({"big":9223372036854775808,"neg":-1,"f":1.5})",
         R"(Dict({"big": Double(9.223372036854776e18), "f": Double(1.5), "neg": Int(-1)}))"},
        {R"({"c":{"$ctxref":"k"},"l":["x"]})",
         R"(Dict({"c": Dict({"$ctxref": String("k")}), "l": Array([String("x")])}))"},
    };
    for (const Case& c : cases) {
        // Asserted before the value is used, since reading an expected that holds an error is
        // undefined.
        auto value = context_from_json(c.json);
        ASSERT_TRUE(value.has_value()) << c.json << ": " << value.error().text();
        EXPECT_EQ(diagnostic_text(*value), c.expected) << c.json;
    }
    // Valid JSON of another type is refused, and so is text after the closing brace.
    for (std::string_view refused : {"[]", "null", "\"x\"", "7", "{\"a\":1} x"})
        EXPECT_FALSE(context_from_json(refused).has_value()) << refused;
}

TEST(AnswerValue, ByReferencesAndChoice) {
    const std::optional<std::vector<RefInput>> no_refs;
    // A list of references wins over the text "x", even when it is empty: an empty list is not the
    // same as no list.
    EXPECT_EQ(diagnostic_text(answer_value(std::string("x"), std::vector<RefInput>{}, false)),
              "Array([])");
    // With references the multiple-choice flag changes nothing: the result is an Array, not the
    // List that split text gives.
    EXPECT_EQ(diagnostic_text(answer_value(
                  std::nullopt, std::vector<RefInput>{{"u", "L"}, {"v", std::nullopt}}, true)),
              R"(Array([Ref(VelkRef { uri: "u", label: Some("L") }), )"
              R"(Ref(VelkRef { uri: "v", label: None })]))");
    // With neither references nor text, a single answer is the empty string.
    EXPECT_EQ(diagnostic_text(answer_value(std::nullopt, no_refs, false)), R"(String(""))");
    // A single answer keeps its spaces and commas exactly as typed; only multiple choice splits
    // and trims.
    EXPECT_EQ(diagnostic_text(answer_value(std::string(" a , b "), no_refs, false)),
              R"(String(" a , b "))");
    // Trimming covers Unicode spaces too: the no-break space before a and the ideographic space
    // after it both go.
    EXPECT_EQ(diagnostic_text(answer_value(std::string("\u00a0a\u3000,  ,b,"), no_refs, true)),
              R"(List(VelkValueList([String("a"), String("b")])))");
    EXPECT_EQ(diagnostic_text(answer_value(std::nullopt, no_refs, true)),
              "List(VelkValueList([]))");
}

// ----------------------------------------------------------- concurrency

class QuietSink : public EventSink {
public:
    // Drops the event. Without state of its own, the sink can be called from many threads at once
    // without a lock.
    void emit(std::string_view, std::string) override {}
};

Flow load_await_flow(std::string_view text) {
    auto flow = parse_flow_text(text);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. A text that does not parse therefore yields an empty flow.
    EXPECT_TRUE(flow.has_value());
    return flow ? std::move(*flow) : Flow{};
}

// One run that pauses and its resume, executed on the calling thread; the
// run id of the recorded run.
std::string run_and_resume(const Flow& flow, const FlowSpace& space, RunRegistry& registry,
                           std::string_view answer) {
    // One registration covers the run and its resume; both use the same control.
    const RunControl control = registry.enter();
    auto paused = execute_run(
        RunJob{std::make_shared<const ParsedFlow>(ParsedFlow{flow, build_step_map(flow)}), space,
               0},
        control);
    // Failures come back as an empty id, which the caller checks. Position and key are read
    // further down without a check of their own, relying on the status "awaiting" established
    // here.
    if (!paused || !paused->run_id || paused->status != "awaiting")
        return {};
    // The context takes the way it has through the page, written to JSON text and parsed again,
    // instead of being passed on as a value.
    auto context = context_from_json(json::write_json(context_json(paused->context)));
    if (!context)
        return {};
    // Flow and space are copied into the job, so concurrent callers can share the originals, which
    // are only read.
    ResumeJob job{
        .flow = flow,
        .space = space,
        .key = *paused->key,
        .run_id = paused->run_id,
        .runs_dir = space.runs_dir,
        .context = std::move(*context),
        .answer = VelkValue::string(std::string(answer)),
        .position = *paused->position,
        .step_delay_ms = 0,
    };
    auto done = execute_resume(job, control);
    // The id is given only when the resume ended well, so a non-empty id stands for a run that
    // went from start to end.
    return done && done->status == "ok" ? *paused->run_id : std::string();
}

// Every trace file of `runs` and its manifest read back whole; the names of
// the traces.
std::set<std::string> check_runs_dir(const std::filesystem::path& runs) {
    // Names within a directory are unique, so the size of this set is the number of trace files.
    std::set<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(runs)) {
        // Passes over the manifest and anything else that is no trace.
        if (file.path().extension() != ".velktrace")
            continue;
        auto trace = parse_trace(read_file(file.path()));
        // The streamed message is evaluated only when the check fails, so error() is not called on
        // a trace that parsed.
        EXPECT_TRUE(trace.has_value()) << file.path() << ": " << trace.error().text();
        names.insert(file.path().filename().string());
    }
    // A missing manifest is accepted here; callers that need one read it themselves.
    if (std::filesystem::exists(runs / "manifest.json")) {
        auto manifest = parse_manifest(read_file(runs / "manifest.json"));
        EXPECT_TRUE(manifest.has_value()) << manifest.error().text();
    }
    return names;
}

// Three elements, so a finished run has records 0, 1 and 2, with the pause in the middle.
constexpr std::string_view stress_flow = "flow test.stress 1\n  schemaVersion 1\n"
                                         "set a = [1, 2, 3]\n"
                                         "await answer \"Antwort?\"\n"
                                         "set b = \"fertig\"\n";

TEST(RunsTogether, SixteenThreadsRecordFourHundredRunsWithoutLoss) {
    FastScratch home;
    const std::filesystem::path flow_path = home.path() / "stress.velm";
    write_file(flow_path, stress_flow);
    // Parsed once and read by all the threads. The registry below is shared as well, so its enter
    // is called concurrently.
    const Flow flow = load_await_flow(stress_flow);
    const FlowSpace space = open_flow_space(flow_path);
    QuietSink sink;
    RunRegistry registry(sink);

    constexpr int threads = 16;
    constexpr int per_thread = 25;
    // One list per thread, created before the threads start: each worker appends only to its own,
    // so no lock is needed and the outer vector never moves.
    std::vector<std::vector<std::string>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while threads are starting. The rest
        // is captured by reference and outlives the workers, which are joined below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                ids[t].push_back(run_and_resume(flow, space, registry, "ok"));
        });
    }
    // The lists may be read only after the joins.
    for (std::thread& worker : workers)
        worker.join();

    std::set<std::string> all;
    for (const auto& list : ids) {
        for (const std::string& id : list) {
            EXPECT_FALSE(id.empty());
            all.insert(id);
        }
    }
    // 16 threads with 25 runs each make 400. Two runs sharing an id, or several failed ones with
    // empty ids, would make the set smaller.
    EXPECT_EQ(all.size(), 400u);
    auto manifest = read_manifest(space.runs_dir);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    // Every run updates the same manifest. If two updates overlapped and one overwrote the other,
    // entries would be missing here.
    EXPECT_EQ(manifest->size(), 400u);
    std::set<std::string> listed;
    for (const ManifestEntry& entry : *manifest) {
        listed.insert(entry.run_id);
        EXPECT_EQ(entry.status, "ok");
        auto trace = read_trace(space.runs_dir, entry.run_id);
        ASSERT_TRUE(trace.has_value()) << trace.error();
        ASSERT_EQ(trace->records.size(), 3u);
        EXPECT_EQ(trace->records[2].seq, 2u);
        EXPECT_EQ(trace->status, "ok");
    }
    // Together with the count of 400 entries, equal sets mean that each run is listed exactly
    // once.
    EXPECT_EQ(listed, all);
    EXPECT_EQ(check_runs_dir(space.runs_dir).size(), 400u);
}

// The child of KilledWhileRecordingLeavesNoTornFile: records runs and
// resumes in the directory of VELK_TEST_KILL_FLOW until it is killed.
TEST(RunsKilledChild, RecordsUntilKilled) {
    const char* flow_file = std::getenv("VELK_TEST_KILL_FLOW");
    // In an ordinary run of the test program the variable is unset and the test is skipped;
    // otherwise the endless loop below would hang the whole program.
    if (flow_file == nullptr)
        GTEST_SKIP() << "run by KilledWhileRecordingLeavesNoTornFile";
    const Flow flow = load_await_flow(read_file(flow_file));
    // Derived from the same flow path as in the parent, so both sides look at the same runs
    // directory.
    const FlowSpace space = open_flow_space(flow_file);
    QuietSink sink;
    RunRegistry registry(sink);
    for (;;)
        (void)run_and_resume(flow, space, registry, "weiter");
}

// The number of runs the manifest of `runs` lists; none while there is no
// manifest yet.
std::size_t runs_listed(const std::filesystem::path& runs) {
    const auto manifest = read_manifest(runs);
    // A manifest that cannot be read also counts as 0, so the polling loop below simply tries
    // again.
    return manifest ? manifest->size() : 0;
}

TEST(RunsKilled, KilledWhileRecordingLeavesNoTornFile) {
    FastScratch home;
    const std::filesystem::path flow_path = home.path() / "killed.velm";
    // A context of some size, so that each write takes a while.
    std::string text = "flow test.killed 1\n  schemaVersion 1\n";
    // Forty strings of 200 characters bring the context above 8000 bytes. Each record holds the
    // context after its step, so a trace comes to many times that.
    for (int i = 0; i < 40; ++i)
        text += "set k" + std::to_string(i) + " = [\"" + std::string(200, 'x') + "\", 1, 2.5]\n";
    text += "await answer \"Antwort?\"\nset b = 2\n";
    write_file(flow_path, text);
    const std::filesystem::path runs = open_flow_space(flow_path).runs_dir;
    // Once the new entry is seen, round r waits 2000 + (r * 7919) % 30000 microseconds before the
    // kill: 2000 in round 0, 9919 in round 1, 3676 in round 4. The wait stays between 2 and 32 ms
    // but jumps about within it.
    constexpr int rounds = 50;

    for (int round = 0; round < rounds; ++round) {
        // The directory is kept from round to round, so progress of the new child shows only
        // against the count from before it started.
        const std::size_t listed_before = runs_listed(runs);
        // The child is this same test program, found through Linux's /proc and narrowed by the
        // filter to the recording test.
        std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=RunsKilledChild.RecordsUntilKilled";
        std::vector<std::string> env_texts{"VELK_TEST_KILL_FLOW=" + flow_path.string()};
        // The environment passed on replaces the inherited one entirely, so the parent's variables
        // are copied in next to the new one.
        for (char** e = environ; *e != nullptr; ++e)
            env_texts.emplace_back(*e);
        std::vector<char*> envp;
        // Pointers are taken only once env_texts is complete: growing the vector moves its strings
        // and would leave earlier pointers dangling. The list has to end with a null pointer.
        for (std::string& e : env_texts)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {program.data(), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(spawn_quiet(pid, program, argv, envp), 0);
        // Each child is killed while it does real work, however slow the
        // machine: only once it has recorded a run of its own.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool recorded = false;
        // The manifest is checked before the clock, so `recorded` holds the latest answer when the
        // loop ends and is false only after a full minute without a new entry.
        while (!(recorded = runs_listed(runs) > listed_before) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Kills land at different points of the write cycle from round to round.
        if (recorded)
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + (round * 7919) % 30000));
        ::kill(pid, SIGKILL);
        // The child is killed and reaped before any check can leave the test, so a failure leaves
        // no process behind and the next round starts with a single writer.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(recorded) << "round " << round << ": the child recorded no run in a minute";
        // A child that ended by itself, for example because its test was skipped, would show a
        // normal exit here instead of the kill signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;
    }
    // Every trace left by all the rounds has to parse, as does the manifest; a half-written file
    // would fail here.
    const std::set<std::string> traces = check_runs_dir(runs);
    // A loose lower bound that keeps the check from passing on an almost empty directory. The
    // number of traces is not compared with the manifest's, since a kill can fall between writing
    // the one and the other.
    EXPECT_GT(traces.size(), 10u);
    auto manifest = read_manifest(runs);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_GT(manifest->size(), 10u);
}

} // namespace
} // namespace velk::app
