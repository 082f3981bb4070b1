// "run_flow": the run thread's events, its result and the run it records;
// pacing, failures, traces switched off, the write check, a thread that
// cannot be created, and runs stopped when the App goes away.

#include "run/step_text_thread.hpp"
#include "run/trace_store.hpp"
#include "run/trail_recorder.hpp"
#include "run_test_support.hpp"
#include "velk/app/renderings.hpp"
#include "velk/app/runs.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"
#include "wire/run_json.hpp"
#include "wire/value_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace velk::app {
namespace {

using namespace testing;
using std::chrono::milliseconds;

class RunFlowTest : public RunFixture {
protected:
    // The German demo flow as "list_flows" writes it into the flows directory.
    std::filesystem::path demo_flow() {
        EXPECT_TRUE(call("list_flows", object({})).starts_with("ok "));
        return home_.path() / "Documents" / "VELK" / "Flows" / "hello-velk.velm";
    }

    void run_checking_every_step(std::size_t count, std::size_t padding);
};

constexpr std::string_view three_steps = "flow test.three 1\n  schemaVersion 1\n"
                                         "set a = 1\n"
                                         "set b = 2\n"
                                         "set c = 3\n";

// Fails at its third step: the sum of a key nobody wrote.
constexpr std::string_view failing_flow = "flow test.fails 2\n  schemaVersion 1\n"
                                          "set a = 1\n"
                                          "group g \"Gruppe\":\n"
                                          "  set b = 2\n"
                                          "  aggregate-list missing sum -> total\n"
                                          "set never = true\n";

TEST_F(RunFlowTest, DemoRunSendsEveryStepThenTheGoldenResultAndRecordsTheRun) {
    const std::filesystem::path flow = demo_flow();
    const json::JsonValue result = run_to_end(flow);

    std::vector<std::string> expected_names;
    for (int i = 0; i < 6; ++i) {
        expected_names.emplace_back("step-active");
        expected_names.emplace_back("step-done");
    }
    expected_names.emplace_back("flow-completed");
    EXPECT_EQ(sink_.names(), expected_names);

    const std::vector<std::string> actives = sink_.payloads("step-active");
    ASSERT_EQ(actives.size(), 6u);
    EXPECT_EQ(actives[0], R"({"element_id":"builtin.set.name","step_index":0})");
    EXPECT_EQ(actives[5], R"({"element_id":"builtin.compose_dict.result","step_index":5})");
    EXPECT_EQ(normalized(sink_.payloads("step-done").at(3)),
              R"({"element_id":"builtin.aggregate_sum.items","step_index":3,"writes":[],)"
              R"("error":null,"trail_entry":{"step_id":"builtin.aggregate_sum.items",)"
              R"("step_index":3,"element_id":"builtin.aggregate_sum.items",)"
              R"("title":"aggregate_sum","category":"aggregate-list","timestamp":"<time>",)"
              R"("kind":"step_completed"},"context":{"items":[10,20,30,40],"name":"VELK",)"
              R"("total":100.0,"version":"0.1.0"}})");

    EXPECT_EQ(
        normalized(sink_.payloads("flow-completed").at(0)),
        R"({"status":"ok","steps_run":6,"context":{"count":4,"items":[10,20,30,40],"name":"VELK",)"
        R"("result":{"count":4,"engine":"VELK","sum":100.0,"version":"0.1.0"},"total":100.0,)"
        R"("version":"0.1.0"},"trail":[)"
        R"({"step_id":"demo.hello-velk","step_index":0,"element_id":"demo.hello-velk",)"
        R"("title":"Flow 'demo.hello-velk' v0.1.0 started","category":"flow","timestamp":"<time>",)"
        R"("kind":"flow_started"},)"
        R"({"step_id":"builtin.set.name","step_index":0,"element_id":"builtin.set.name",)"
        R"("title":null,"category":"set","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"builtin.set.version","step_index":1,"element_id":"builtin.set.version",)"
        R"("title":null,"category":"set","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"builtin.set.items","step_index":2,"element_id":"builtin.set.items",)"
        R"("title":null,"category":"set","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"builtin.aggregate_sum.items","step_index":3,)"
        R"("element_id":"builtin.aggregate_sum.items","title":"aggregate_sum",)"
        R"("category":"aggregate-list","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"builtin.aggregate_count.items","step_index":4,)"
        R"("element_id":"builtin.aggregate_count.items","title":"aggregate_count",)"
        R"("category":"aggregate-list","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"builtin.compose_dict.result","step_index":5,)"
        R"("element_id":"builtin.compose_dict.result","title":"compose_dict",)"
        R"("category":"compose-dict","timestamp":"<time>","kind":"step_completed"},)"
        R"({"step_id":"demo.hello-velk","step_index":6,"element_id":"demo.hello-velk",)"
        R"("title":"Flow abgeschlossen","category":"flow","timestamp":"<time>",)"
        R"("kind":"flow_completed"}],)"
        R"("error":null,"request":null,"position":null,"key":null,"options":[],)"
        R"("input_type":"text","run_id":"<run>"})");

    // The trace is named by its start, the flow and the run id, and listed.
    const std::string run_id = text_of(member(result, "run_id"));
    const std::filesystem::path runs = runs_dir_of(flow);
    auto manifest = read_manifest(runs);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    ASSERT_EQ(manifest->size(), 1u);
    const ManifestEntry& entry = manifest->front();
    EXPECT_EQ(entry.run_id, run_id);
    EXPECT_EQ(entry.status, "ok");
    EXPECT_EQ(entry.flow_id, "demo.hello-velk");
    const std::string started =
        text_of(member(member(result, "trail").as_array()->front(), "timestamp"));
    EXPECT_EQ(entry.started_at, started);
    const std::string expected_file = fmt::format(
        "{}_{}{}{}_demo.hello-velk_{}.velktrace", started.substr(0, 10), started.substr(11, 2),
        started.substr(14, 2), started.substr(17, 2), run_id.substr(0, 8));
    EXPECT_EQ(entry.file, expected_file);

    auto trace = read_trace(runs, run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    EXPECT_EQ(trace->status, "ok");
    EXPECT_EQ(trace->started_at, started);
    EXPECT_TRUE(trace->finished_at.has_value());
    ASSERT_EQ(trace->records.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(trace->records[i].seq, i);
        EXPECT_EQ(trace->records[i].status, "ok");
    }
    EXPECT_EQ(compact(trace->records[5].context_state), compact(member(result, "context")));
    // The probe is gone again.
    EXPECT_FALSE(std::filesystem::exists(runs / ".velk-write-probe"));
}

TEST_F(RunFlowTest, EveryStepWaitsTheDelayAfterThePreviousOne) {
    set_step_delay(250);
    const auto called = std::chrono::steady_clock::now();
    run_to_end(write_flow("three.velm", three_steps));
    const std::vector<RecordedEvent> events = sink_.events();
    ASSERT_EQ(events.size(), 7u);
    auto last_done = called;
    for (const RecordedEvent& event : events) {
        if (event.name == "step-active")
            EXPECT_GE(event.at - last_done, milliseconds(250));
        else if (event.name == "step-done")
            last_done = event.at;
    }
}

TEST_F(RunFlowTest, FailingStepEndsTheRunWithOneFailureEvent) {
    const std::filesystem::path flow = write_flow("fails.velm", failing_flow);
    const json::JsonValue result = run_to_end(flow);

    EXPECT_EQ(sink_.names(),
              (std::vector<std::string>{"step-active", "step-done", "step-active", "step-done",
                                        "step-active", "step-done", "flow-completed"}));
    const std::vector<std::string> done = sink_.payloads("step-done");
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(member(parse(done[i]), "error"), json::JsonValue::null()) << done[i];
    // The failed child is the step that started last; the context is the
    // one from before the group.
    EXPECT_EQ(normalized(done[2]),
              R"({"element_id":"builtin.aggregate_sum.missing","step_index":2,"writes":[],)"
              R"("error":"key not found: missing","trail_entry":{)"
              R"("step_id":"builtin.aggregate_sum.missing","step_index":2,)"
              R"("element_id":"builtin.aggregate_sum.missing","title":null,"category":"step",)"
              R"("timestamp":"<time>","kind":"flow_failed"},"context":{"a":1}})");

    EXPECT_EQ(text_of(member(result, "status")), "error");
    EXPECT_EQ(text_of(member(result, "error")), "key not found: missing");
    EXPECT_EQ(compact(member(result, "position")), "1");
    EXPECT_EQ(compact(member(result, "steps_run")), "2");
    EXPECT_EQ(compact(member(result, "context")), R"({"a":1})");
    const json::JsonArray& trail = *member(result, "trail").as_array();
    ASSERT_EQ(trail.size(), 4u);
    EXPECT_EQ(text_of(member(trail.back(), "kind")), "flow_failed");

    auto trace = read_trace(runs_dir_of(flow), text_of(member(result, "run_id")));
    ASSERT_TRUE(trace.has_value()) << trace.error();
    EXPECT_EQ(trace->status, "error");
    EXPECT_TRUE(trace->finished_at.has_value());
    // a, b, then the group that failed as a whole.
    ASSERT_EQ(trace->records.size(), 3u);
    EXPECT_EQ(trace->records[2].element_id, "g");
    EXPECT_EQ(trace->records[2].kind, "compound");
    EXPECT_EQ(trace->records[2].status, "failed");
    EXPECT_EQ(compact(trace->records[2].context_state), R"({"a":1})");
}

// Runs a flow of `count` elements, every 400th a group of two, after an
// entry default of `padding` bytes, and checks that every step is sent in
// turn and that each "step-done" carries the context its trace record
// holds.
void RunFlowTest::run_checking_every_step(std::size_t count, std::size_t padding) {
    // Ten keys written in turn keep the context at the padding's size; a
    // step's id is its key's.
    std::string text = "flow test.long 1\n  schemaVersion 1\n";
    if (padding != 0)
        text += fmt::format("entry\n  padding = \"{}\"\n\n", std::string(padding, 'x'));
    std::vector<std::string> step_ids;
    std::size_t elements = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 400 == 7) {
            // A top-level group: a record of its own, and steps for its
            // children only.
            text += fmt::format("group g{} \"Gruppe\":\n  set g{} = {}\n  set h = \"{}\"\n", i,
                                i % 10, i, i);
            step_ids.push_back(fmt::format("builtin.set.g{}", i % 10));
            step_ids.emplace_back("builtin.set.h");
            elements += 3;
        } else {
            text += fmt::format("set k{} = {}\n", i % 10, i);
            step_ids.push_back(fmt::format("builtin.set.k{}", i % 10));
            ++elements;
        }
    }
    const std::size_t steps = step_ids.size();
    const std::filesystem::path flow = write_flow("long.velm", text);
    const json::JsonValue result = run_to_end(flow);
    EXPECT_EQ(text_of(member(result, "status")), "ok");
    EXPECT_EQ(member(result, "steps_run").as_u64(), steps);
    EXPECT_EQ(member(result, "trail").as_array()->size(), steps + 2);

    const std::vector<RecordedEvent> events = sink_.events();
    ASSERT_EQ(events.size(), 2 * steps + 1);
    auto trace = read_trace(runs_dir_of(flow), text_of(member(result, "run_id")));
    ASSERT_TRUE(trace.has_value()) << trace.error();
    ASSERT_EQ(trace->records.size(), elements);
    // The records of the steps, in order: a group's comes after its
    // children's.
    std::vector<const TraceRecord*> step_records;
    for (std::size_t i = 0; i < elements; ++i) {
        ASSERT_EQ(trace->records[i].seq, i);
        if (trace->records[i].kind != "compound")
            step_records.push_back(&trace->records[i]);
    }
    ASSERT_EQ(step_records.size(), steps);
    for (std::size_t step = 0; step < steps; ++step) {
        const RecordedEvent& active = events[2 * step];
        const RecordedEvent& done = events[2 * step + 1];
        ASSERT_EQ(active.name, "step-active") << step;
        ASSERT_EQ(done.name, "step-done") << step;
        const json::JsonValue active_payload = parse(active.payload);
        const json::JsonValue done_payload = parse(done.payload);
        const std::string& id = step_ids[step];
        ASSERT_EQ(text_of(member(active_payload, "element_id")), id) << step;
        ASSERT_EQ(text_of(member(done_payload, "element_id")), id) << step;
        ASSERT_EQ(member(done_payload, "step_index"), member(active_payload, "step_index"));
        ASSERT_EQ(step_records[step]->element_id, id);
        ASSERT_EQ(compact(member(done_payload, "context")),
                  compact(step_records[step]->context_state))
            << step;
    }
    EXPECT_EQ(events.back().name, "flow-completed");
}

// Far more steps than the texts' ring and the trace's batches hold.
TEST_F(RunFlowTest, LongRunSendsEveryStepInTurnWithTheContextItsRecordHolds) {
    run_checking_every_step(2'400, 0);
}

// Contexts whose texts pass what the ring may hold and what its slots keep:
// the run waits for them instead of piling them up, and each is sent whole.
TEST_F(RunFlowTest, RunOfLargeContextsSendsEachWhole) {
    run_checking_every_step(300, 64 * 1024);
}

TEST_F(RunFlowTest, EmptyFlowCompletesWithEntryDefaultsOnly) {
    const json::JsonValue result = run_to_end(
        write_flow("empty.velm", "flow test.empty 1\n  schemaVersion 1\nentry\n  start = 5\n"));
    EXPECT_EQ(sink_.names(), std::vector<std::string>{"flow-completed"});
    EXPECT_EQ(text_of(member(result, "status")), "ok");
    EXPECT_EQ(compact(member(result, "context")), R"({"start":5})");
    const std::string payload = sink_.payloads("flow-completed").at(0);
    const std::string trail = payload.substr(payload.find("\"trail\":") + 8);
    EXPECT_EQ(normalized(trail.substr(0, trail.find("],") + 1)),
              R"([{"step_id":"test.empty","step_index":0,"element_id":"test.empty",)"
              R"("title":"Flow 'test.empty' v1 started","category":"flow","timestamp":"<time>",)"
              R"("kind":"flow_started"},{"step_id":"test.empty","step_index":0,)"
              R"("element_id":"test.empty","title":"Flow abgeschlossen","category":"flow",)"
              R"("timestamp":"<time>","kind":"flow_completed"}])");
}

TEST_F(RunFlowTest, SpaceWithoutTracesWritesNothing) {
    // A space directory beside the flow whose settings switch traces off.
    const std::filesystem::path flow = write_flow("quiet.velm", three_steps);
    std::filesystem::create_directories(flow.parent_path() / "quiet");
    write_file(flow.parent_path() / "quiet.velkspace", "storage.runs_trace = FALSE\n");
    const json::JsonValue result = run_to_end(flow);
    EXPECT_EQ(text_of(member(result, "status")), "ok");
    EXPECT_EQ(member(result, "run_id"), json::JsonValue::null());
    EXPECT_FALSE(std::filesystem::exists(flow.parent_path() / "quiet" / "runs"));
}

TEST_F(RunFlowTest, ChecksBeforeTheRunAnswerAtOnce) {
    // A file where the runs directory belongs.
    const std::filesystem::path flow = write_flow("blocked.velm", three_steps);
    write_file(runs_dir_of(flow), "no folder");
    EXPECT_EQ(call("run_flow", object({{"path", path_arg(flow)}})),
              "error The run was not started: the record directory is not writable (Not a "
              "directory (os error 20)). A run without a record would not be verifiable.");
    EXPECT_EQ(call("run_flow", object({{"path", path_arg(home_.path() / "none.velm")}})),
              "error Cannot read file: No such file or directory (os error 2)");
    const std::filesystem::path broken =
        write_flow("broken.velm", "flow x 1\n  schemaVersion 1\nset = 1\n");
    EXPECT_TRUE(call("run_flow", object({{"path", path_arg(broken)}}))
                    .starts_with("error DSL parse error: "));
    // A run started after them goes to its end alone: none of the refused
    // calls started a run that sends events.
    run_to_end(write_flow("fine.velm", three_steps));
    EXPECT_EQ(sink_.names(),
              (std::vector<std::string>{"step-active", "step-done", "step-active", "step-done",
                                        "step-active", "step-done", "flow-completed"}));
}

// A run whose space keeps traces but whose trace or manifest entry is not
// written says so to the page ("trace-write-failed", right before its
// result) and on the error stream: a manifest that cannot be updated (the
// run id stays set), a trace that cannot be written (no run id, the manifest
// untouched, a note in the trail). A run that is recorded says nothing.
TEST_F(RunFlowTest, RunsThatAreNotRecordedSaySoBeforeTheirResult) {
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        std::function<void(const fs::path& runs)> prepare;
        // Files may grow to this many bytes during the run (0: no limit).
        rlim_t size_limit;
        std::string error_stream;
        bool trace_written;
    };
    const std::vector<Case> cases{
        {"recorded", [](const fs::path&) {}, 0, "", true},
        {"manifest that does not parse",
         [](const fs::path& runs) { write_file(runs / "manifest.json", ""); }, 0,
         "Manifest-Update fehlgeschlagen: manifest.json parse: EOF while parsing a value at line "
         "1 column 0\n",
         true},
        {"manifest that is a folder",
         [](const fs::path& runs) { fs::create_directories(runs / "manifest.json"); }, 0,
         "Manifest-Update fehlgeschlagen: manifest.json lesen: Is a directory (os error 21)\n",
         true},
        // The probe and the error line fit, the trace (three records) does not.
        {"trace larger than a file may grow", [](const fs::path&) {}, 400,
         "Trace-Schreiben fehlgeschlagen: File too large (os error 27)\n", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path flow = write_flow(fmt::format("rec{}.velm", n++), three_steps);
        const fs::path runs = runs_dir_of(flow);
        c.prepare(runs);
        sink_.clear();
        json::JsonValue result;
        std::string error_stream;
        {
            std::optional<FileSizeLimit> limit;
            if (c.size_limit != 0)
                limit.emplace(c.size_limit);
            ::testing::internal::CaptureStderr();
            result = run_to_end(flow);
            error_stream = ::testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(error_stream, c.error_stream);
        EXPECT_EQ(text_of(member(result, "status")), "ok");

        std::vector<std::string> names{"step-active", "step-done",   "step-active",
                                       "step-done",   "step-active", "step-done"};
        if (!c.error_stream.empty())
            names.emplace_back("trace-write-failed");
        names.emplace_back("flow-completed");
        EXPECT_EQ(sink_.names(), names);
        if (!c.error_stream.empty())
            EXPECT_EQ(sink_.payloads("trace-write-failed"), std::vector<std::string>{"null"});

        std::size_t traces = 0;
        for (const auto& file : fs::directory_iterator(runs))
            traces += file.path().extension() == ".velktrace" ? 1 : 0;
        const json::JsonArray& trail = *member(result, "trail").as_array();
        ASSERT_GE(trail.size(), 2u);
        if (c.trace_written) {
            EXPECT_EQ(traces, 1u);
            EXPECT_TRUE(member(result, "run_id").as_string() != nullptr);
            EXPECT_EQ(text_of(member(trail[trail.size() - 2], "kind")), "step_completed");
        } else {
            EXPECT_EQ(traces, 0u);
            EXPECT_EQ(member(result, "run_id"), json::JsonValue::null());
            EXPECT_FALSE(fs::exists(runs / "manifest.json"));
            EXPECT_EQ(text_of(member(trail[trail.size() - 2], "kind")), "trace_not_written");
        }
    }
    // What stood in the manifest's place is left as it was.
    EXPECT_EQ(read_file(runs_dir_of(home_.path() / "flows" / "rec1.velm") / "manifest.json"), "");
    EXPECT_TRUE(
        fs::is_directory(runs_dir_of(home_.path() / "flows" / "rec2.velm") / "manifest.json"));
}

TEST_F(RunFlowTest, TwoRunsOfOneFlowAreRecordedApart) {
    const std::filesystem::path flow = write_flow("twice.velm", three_steps);
    const std::string first = text_of(member(run_to_end(flow), "run_id"));
    const std::string second = text_of(member(run_to_end(flow), "run_id"));
    EXPECT_NE(first, second);
    auto manifest = read_manifest(runs_dir_of(flow));
    ASSERT_TRUE(manifest.has_value());
    ASSERT_EQ(manifest->size(), 2u);
    EXPECT_NE((*manifest)[0].file, (*manifest)[1].file);
}

// Events and answers write contexts straight from the values; the text must
// be the one the renderings give.
TEST(RunJson, ValuesAreWrittenAsTheRenderingsMakeThem) {
    VelkValue deep = VelkValue::integer(7);
    for (int i = 0; i < 2000; ++i)
        deep = VelkValue::array(Array{deep, VelkValue::dict(Dict{{"k", VelkValue::null()}})});
    const std::vector<VelkValue> values{
        VelkValue::null(),
        VelkValue::boolean(false),
        VelkValue::integer(-9223372036854775807 - 1),
        VelkValue::number(1.0),
        VelkValue::number(-0.0),
        VelkValue::number(1e300),
        VelkValue::number(std::numeric_limits<double>::quiet_NaN()),
        VelkValue::string("\"q\"\n\x01\xff"),
        VelkValue::ref(VelkRef{"u", std::nullopt}),
        VelkValue::ref(VelkRef{"u", "L"}),
        VelkValue::ctx_ref("a.b"),
        VelkValue::template_text("Hallo $x"),
        VelkValue::list(VelkValueList{VelkValue::string("a"), VelkValue::array()}),
        VelkValue::dict(Dict{{"z", VelkValue::integer(1)},
                             {"\xc3\xa4", VelkValue::dict()},
                             {"A", VelkValue::array(Array{VelkValue::number(2.5)})}}),
        deep,
    };
    for (const VelkValue& value : values) {
        json::JsonWriter out;
        write_value(out, value);
        EXPECT_EQ(out.text(), json::write_json(value_to_json(value))) << diagnostic_text(value);
    }
    json::JsonWriter not_a_dict;
    write_context(not_a_dict, VelkValue::integer(1));
    EXPECT_EQ(not_a_dict.text(), "{}");
}

TEST(RunJson, StepActiveIsTheWritersText) {
    for (const StepActivePayload& payload :
         {StepActivePayload{"builtin.set.a", 0},
          StepActivePayload{"\"q\"\n\x01\xff \xc3\xa4", 18446744073709551615u},
          StepActivePayload{"", 42}}) {
        json::JsonWriter out;
        out.begin_object();
        out.key("element_id");
        out.string(payload.element_id);
        out.key("step_index");
        out.unsigned_integer(payload.step_index);
        out.end_object();
        EXPECT_EQ(step_active_json(payload), out.text());
    }
}

// A run's "step-done" events note their steps (SentSteps) instead of keeping
// trail entries, and the answer writes those entries at their place: the
// texts must be the ones of the whole trail written alone, wherever the
// noted entries lie, across changing time stamps.
TEST(RunJson, AnswerWritesTheNotedStepsAsTheTrailEntriesTheyStandFor) {
    std::vector<Element> elements;
    for (std::uint64_t i = 0; i < 5; ++i) {
        Element element =
            new_element(fmt::format("s\"{}", i), kind::Set{"k", VelkValue::integer(1)});
        element.title = i % 2 == 0 ? "T\u00e4" : "";
        elements.push_back(std::move(element));
    }
    const auto stamp = [](std::uint64_t i) { return fmt::format("2024-05-01T08:30:0{}Z", i / 2); };
    const auto entry = [](std::string id, std::uint64_t index) {
        return TrailEntry{.step_id = id,
                          .step_index = index,
                          .element_id = id,
                          .title = std::nullopt,
                          .category = "flow",
                          .timestamp = "2024-05-01T08:29:59Z",
                          .kind = "flow_started"};
    };
    StepDoneSeries series;
    RunResult result;
    result.status = "ok";
    result.context = VelkValue::dict(Dict{{"n", VelkValue::integer(1)}});
    result.trail.push_back(entry("flow", 0));
    for (std::uint64_t i = 0; i < 5; ++i) {
        const std::string timestamp = stamp(i);
        const std::string category = element_category(elements[i]);
        const TrailEntryView view{
            .step_id = elements[i].id,
            .step_index = i,
            .element_id = elements[i].id,
            .title = elements[i].title.empty() ? nullptr : &elements[i].title,
            .category = category,
            .timestamp = timestamp,
            .kind = "step_completed",
        };
        series.trail.add(elements[i], i, timestamp);
        result.trail.push_back(entry_of(view));
    }
    result.trail.push_back(entry("flow", 5));
    // The noted entries are at 1 to 5; the answer of a result without them,
    // wherever they lie: with entries before them, after them, both or
    // neither.
    for (const auto& [first, last] :
         {std::pair{1, 6}, std::pair{0, 6}, std::pair{1, 7}, std::pair{0, 7}}) {
        RunResult whole = result;
        whole.trail.assign(result.trail.begin() + first, result.trail.begin() + last);
        RunResult outer = whole;
        outer.trail.erase(outer.trail.begin() + (1 - first), outer.trail.begin() + (6 - first));
        SentSteps sent = series.trail;
        sent.first = static_cast<std::size_t>(1 - first);
        EXPECT_EQ(run_result_json(outer, sent), run_result_json(whole)) << first << last;
    }
    EXPECT_EQ(series.trail.stamps.size(), 3u);
    // Nothing noted: the result's own trail.
    EXPECT_EQ(run_result_json(result, SentSteps{}), run_result_json(result));
}

// A "step-done" event whose context the step's record wrote already is the
// text of the event written alone.
TEST(RunJson, StepDoneWithTheRecordsContextTextIsTheEventWrittenAlone) {
    const VelkValue context =
        VelkValue::dict(Dict{{"k", VelkValue::string("\"q\"")}, {"n", VelkValue::number(0.5)}});
    const StepDonePayload payload{
        .element_id = "s\"1",
        .step_index = 1,
        .writes = {"k", "n"},
        .error = std::nullopt,
        .trail_entry = entry_of(TrailEntryView{.step_id = "s\"1",
                                               .step_index = 1,
                                               .element_id = "s\"1",
                                               .title = nullptr,
                                               .category = "set",
                                               .timestamp = "2024-05-01T08:30:00Z",
                                               .kind = "step_completed"}),
        .context = context,
    };
    std::string written;
    {
        json::CompactText out(written);
        write_context_text(out, context);
    }
    RecordTexts records;
    const std::string_view context_text =
        records.add(RecordFields{.seq = 1,
                                 .element_id = "s\"1",
                                 .kind = "set",
                                 .start_time = "2024-05-01T08:30:00Z",
                                 .end_time = "2024-05-01T08:30:00Z",
                                 .status = "ok"},
                    written);
    StepDoneSeries series;
    StepDoneView view = view_of(payload);
    EXPECT_EQ(step_done_text(view, series).json, step_done_json(payload));
    view.context_text = context_text;
    EXPECT_EQ(step_done_text(view, series).json, step_done_json(payload));
}

// A run writes its trace file straight from the records' context values; the
// file must read as the trace writer's own text of the same trace, finished
// or not.
TEST(RunJson, TraceWrittenFromTheRecordsIsTheTraceFileText) {
    const VelkValue context = VelkValue::dict(
        Dict{{"n", VelkValue::number(std::numeric_limits<double>::infinity())},
             {"s", VelkValue::string("\"q\"\n\x01\xff \xc3\xa4")},
             {"refs", VelkValue::list(VelkValueList{VelkValue::ref(VelkRef{"u", std::nullopt}),
                                                    VelkValue::ref(VelkRef{"u", "L"})})},
             {"nested",
              VelkValue::dict(Dict{{"empty", VelkValue::dict()},
                                   {"items", VelkValue::array(Array{VelkValue::ctx_ref("a.b"),
                                                                    VelkValue::template_text("$x"),
                                                                    VelkValue::array()})}})}});
    const std::vector<StepRecord> records{
        {0, "builtin.set.a", "set", "2024-05-01T08:30:00Z", "2024-05-01T08:30:01Z", context, "ok"},
        {1, "g", "compound", "t0", "t1", VelkValue::dict(), "ok"},
        // Not a dict: written as an empty object.
        {7, "b\"ad", "set", "t0", "t1", VelkValue::integer(3), "failed"},
    };
    for (const std::optional<std::string>& finished :
         {std::optional<std::string>("2024-05-01T08:31:00Z"), std::optional<std::string>()}) {
        const VelkTrace head{.run_id = "r",
                             .flow_id = "f",
                             .flow_version = "1",
                             .started_at = "s",
                             .finished_at = finished,
                             .status = finished ? "ok" : "awaiting",
                             .records = {}};
        VelkTrace whole = head;
        whole.records = to_trace_records(records);
        EXPECT_EQ(new_trace_text(head, records), trace_to_json(whole));
        EXPECT_EQ(new_trace_text(head, {}), trace_to_json(head));
    }
}

// A step that runs long is shown active while it does: the thread that
// sends the steps' events takes a note up without waiting for more.
TEST(StepTextThread, StepIsSentActiveWhileItRuns) {
    RecordingSink sink;
    RunRegistry registry(sink);
    const RunControl control = registry.enter();
    PageStepSink steps(control);
    RecordTexts records;
    RecordHandOver hand_over(records, nullptr);
    StepTextThread texts(steps, records, hand_over);
    Element element;
    element.id = "long.step";
    // The thread has nothing to do for a while and sleeps.
    std::this_thread::sleep_for(milliseconds(50));
    texts.started(element, 4);
    // Nothing more is noted while the step runs.
    ASSERT_TRUE(sink.wait_for("step-active", 1));
    EXPECT_EQ(sink.payloads("step-active").at(0), R"({"element_id":"long.step","step_index":4})");
}

// The App going away stops a run that waits a step delay of 2^64-1 ms, and
// nothing of the run reaches the sink after that. Only a stop ends such a
// wait, so a run that is gone when the close returns was stopped.
TEST(RunRegistryClose, StopsAWaitingRunWithoutFurtherEvents) {
    TempHome home;
    RecordingSink sink;
    VelkConfig config;
    config.run.step_delay_ms = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(store_config(home.env(), config).has_value());
    const std::filesystem::path flow = home.path() / "long.velm";
    write_file(flow, three_steps);
    {
        App app(home.env(), sink, std::nullopt);
        auto answer =
            dispatch_command(app, "run_flow",
                             CallArgs::json(json::JsonValue::object(json::JsonObject::from_members(
                                 {{"path", json::JsonValue::string(flow.string())}}))));
        ASSERT_TRUE(answer.has_value() && answer->has_value());
        std::this_thread::sleep_for(milliseconds(100));
        EXPECT_EQ(app.runs().live_runs(), 1u);
        app.runs().close(std::chrono::minutes(1));
        EXPECT_EQ(app.runs().live_runs(), 0u);
    }
    EXPECT_TRUE(sink.events().empty());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "runs" / "long" / "manifest.json"));
}

TEST(RunControlPause, HugeDelaysWaitWithoutOverflowAndEndWhenClosed) {
    RecordingSink sink;
    RunRegistry registry(sink);
    const RunControl control = registry.enter();
    EXPECT_TRUE(control.pause(0));
    EXPECT_TRUE(control.pause(1));
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(50));
        registry.close(milliseconds(0));
    });
    EXPECT_FALSE(control.pause(std::numeric_limits<std::uint64_t>::max()));
    closer.join();
    EXPECT_FALSE(control.pause(0));
    EXPECT_TRUE(control.stopping());
    control.emit("step-active", "null");
    EXPECT_TRUE(sink.events().empty());
}

// Closing waits for an event being delivered, and no event is delivered
// after it returned, from however many threads they come.
TEST(RunRegistryClose, WaitsForDeliveriesUnderWayAndLetsNoneThroughAfter) {
    // Holds the first event until it is let go; counts events delivered
    // after the close returned.
    class HoldingSink final : public EventSink {
    public:
        void emit(std::string_view, std::string) override {
            std::unique_lock lock(mutex_);
            ++delivered_;
            if (closed_)
                ++after_close_;
            if (delivered_ == 1) {
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::minutes(1), [&] { return released_; });
            }
        }
        void wait_for_first() {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::minutes(1), [&] { return delivered_ != 0; });
        }
        void release() {
            {
                const std::lock_guard lock(mutex_);
                released_ = true;
            }
            changed_.notify_all();
        }
        void closed() {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        [[nodiscard]] int after_close() {
            const std::lock_guard lock(mutex_);
            return after_close_;
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        int delivered_ = 0;
        int after_close_ = 0;
        bool released_ = false;
        bool closed_ = false;
    };
    HoldingSink sink;
    RunRegistry registry(sink);
    std::atomic<bool> closing_done{false};
    std::vector<std::thread> emitters;
    std::atomic<bool> stop{false};
    for (int i = 0; i < 4; ++i) {
        emitters.emplace_back([&registry, &stop] {
            const RunControl control = registry.enter();
            while (!stop.load())
                control.emit("step-done", "null");
        });
    }
    sink.wait_for_first();
    std::thread closer([&] {
        registry.close(milliseconds(0));
        sink.closed();
        closing_done.store(true);
    });
    std::this_thread::sleep_for(milliseconds(100));
    // The first delivery still holds: the close has not returned.
    EXPECT_FALSE(closing_done.load());
    sink.release();
    closer.join();
    std::this_thread::sleep_for(milliseconds(50));
    stop.store(true);
    for (std::thread& emitter : emitters)
        emitter.join();
    EXPECT_TRUE(closing_done.load());
    EXPECT_EQ(sink.after_close(), 0);
}

// The child of ThreadThatCannotBeCreatedAnswersTheSystemsError: run_flow
// with the address space capped just above what the process uses, so no
// thread stack fits. Writes the answer to the file named by the variable.
TEST(RunFlowChild, AnswerWithoutRoomForAThread) {
    const char* answer_file = std::getenv("VELK_TEST_THREAD_ANSWER");
    if (answer_file == nullptr)
        GTEST_SKIP() << "run by ThreadThatCannotBeCreatedAnswersTheSystemsError";
    TempHome home;
    RecordingSink sink;
    ASSERT_TRUE(store_config(home.env(), VelkConfig{}).has_value());
    const std::filesystem::path flow = home.path() / "f.velm";
    write_file(flow, three_steps);
    App app(home.env(), sink, std::nullopt);
    const CallArgs args = CallArgs::json(json::JsonValue::object(
        json::JsonObject::from_members({{"path", json::JsonValue::string(flow.string())}})));
    // Warm up everything the command touches but the thread.
    std::string text;
    {
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (2ul << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        auto answer = dispatch_command(app, "run_flow", args);
        text = !answer ? "not recognised" : *answer ? "ok " + **answer : "error " + answer->error();
        limit.rlim_cur = RLIM_INFINITY;
        ::setrlimit(RLIMIT_AS, &limit);
    }
    std::ofstream(answer_file) << text;
}

TEST(RunFlowThread, ThreadThatCannotBeCreatedAnswersTheSystemsError) {
    TempHome scratch;
    const std::filesystem::path answer = scratch.path() / "answer.txt";
    ASSERT_EQ(run_child_test("RunFlowChild.AnswerWithoutRoomForAThread",
                             {"VELK_TEST_THREAD_ANSWER=" + answer.string()}),
              0);
    EXPECT_EQ(read_file(answer), "error Resource temporarily unavailable (os error 11)");
}

} // namespace
} // namespace velk::app
