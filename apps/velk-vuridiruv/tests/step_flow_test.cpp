// "step_flow": the flattened step list replayed to a target with the answers
// given so far, and the finished run it records when it reaches the end.

#include "run/flow_cache.hpp"
#include "run_test_support.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace velk::app {
namespace {

using namespace testing;

// Steps: a(0), b(1), c(2) from inside two groups, pick(3), d(4).
constexpr std::string_view nested_flow = "flow test.steps 1\n  schemaVersion 1\n"
                                         "set a = 1\n"
                                         "group outer \"Außen\":\n"
                                         "  set b = 2\n"
                                         "  group inner \"Innen\":\n"
                                         "    set c = 3\n"
                                         "await pick \"Wahl?\" multiselect [x, y, z]\n"
                                         "set d = 4\n";

// Positions 0 to 2 succeed. The aggregate at 3 reads the key "missing", which no earlier step
// sets, so the replay stops there and neither total nor e ever enters the context.
constexpr std::string_view failing_flow = "flow test.failing 1\n  schemaVersion 1\n"
                                          "set a = 1\n"
                                          "set b = 2\n"
                                          "set c = 3\n"
                                          "aggregate-list missing sum -> total\n"
                                          "set e = 5\n";

// The answer in one line: the scalar members, then the records as
// "seq id status", the last record's context.
std::string summary(const json::JsonValue& answer) {
    std::string records;
    // as_array gives a null pointer for a member that is no array; such an answer is then summed
    // up with no records and "-" as the last context.
    const json::JsonArray* list = member(answer, "records").as_array();
    if (list != nullptr) {
        for (const json::JsonValue& record : *list) {
            records += fmt::format("{} {} {}; ", compact(member(record, "seq")),
                                   text_of(member(record, "element_id")),
                                   text_of(member(record, "status")));
        }
    }
    // The "-" keeps an answer without records apart from one whose last record carries an empty
    // context. After a failed step this shows the context the failed record holds:
    // {"a":1,"b":2,"c":3} in the failing case.
    const std::string last_context =
        list != nullptr && !list->empty() ? compact(member(list->back(), "context_state")) : "-";
    // Members put through compact appear as JSON, so a string keeps its quotes and null stays
    // distinct from text (element="builtin.set.a" against element=null). Those put through text_of
    // appear bare, like the leading status.
    return fmt::format("{} completed={} position={} element={} records=[{}] last={} request={} "
                       "key={} options={} input={} error={}",
                       text_of(member(answer, "status")), compact(member(answer, "completed")),
                       compact(member(answer, "position")), compact(member(answer, "element_id")),
                       records, last_context, compact(member(answer, "request")),
                       compact(member(answer, "key")), compact(member(answer, "options")),
                       text_of(member(answer, "input_type")), compact(member(answer, "error")));
}

// Two views of the same call: raw_step keeps the exact text, needed where member order or the
// closing members matter, while step folds it into one line that a table of cases can compare.
class StepFlowTest : public RunFixture {
protected:
    // `inputs` is JSON text and must parse as such. The result is the whole reply with its prefix,
    // "ok " before a JSON object or "error " before a message.
    std::string raw_step(const std::filesystem::path& flow, std::uint64_t target,
                         std::string_view inputs = "[]") {
        // Passed as an unsigned integer, so a target as large as 9007199254740991 goes into the
        // arguments digit for digit.
        return call("step_flow", object({{"path", path_arg(flow)},
                                         {"target", json::JsonValue::unsigned_integer(target)},
                                         {"inputs", parse(inputs)}}));
    }

    // A refused call comes back unchanged, prefix included, because there is no JSON to sum up;
    // tests can thus compare refusals and summaries with the same call.
    std::string step(const std::filesystem::path& flow, std::uint64_t target,
                     std::string_view inputs = "[]") {
        const std::string answer = raw_step(flow, target, inputs);
        if (!answer.starts_with("ok "))
            return answer;
        // Drops the three characters of "ok ". The view points into `answer`, which lives until
        // the summary has been built.
        return summary(parse(std::string_view(answer).substr(3)));
    }

    // Counts manifest entries, not trace files. An unreadable manifest fails the test and counts
    // as 0; EXPECT is used because the ASSERT macros cannot return from a function with a result.
    std::size_t recorded_runs(const std::filesystem::path& runs) {
        auto manifest = read_manifest(runs);
        EXPECT_TRUE(manifest.has_value());
        return manifest ? manifest->size() : 0;
    }
};

// Each call replays from step 0 with the answers handed to it and carries nothing over from the
// call before, which is why the records in every case that has steps begin at 0. The checks on
// manifests at the end depend on which of the cases ran to completion.
TEST_F(StepFlowTest, StepsAnswersAndEnds) {
    const std::filesystem::path flow = write_flow("steps.velm", nested_flow);
    const std::filesystem::path empty =
        write_flow("empty.velm", "flow test.empty 1\n  schemaVersion 1\n");
    const std::filesystem::path failing = write_flow("failing.velm", failing_flow);
    // As the summary writes them: members sorted.
    const std::string options =
        sorted(R"([{"uri":"x","label":"x"},{"uri":"y","label":"y"},{"uri":"z","label":"z"}])");
    struct Case {
        std::string_view name;
        // A reference to one of the paths above, which therefore have to outlive the table.
        const std::filesystem::path& flow;
        std::uint64_t target;
        std::string_view inputs;
        std::string expected;
    };
    // The target is the last position to run, inclusive: target 2 yields records 0, 1 and 2. A
    // target past the end stops at the last step, so 2^53-1 reports position 4 of the five steps.
    // An await without an answer stops earlier: target 9 reports position 3, with records only for
    // 0 to 2.
    const std::vector<Case> cases{
        {"empty flow", empty, 0, "[]",
         "ok completed=true position=0 element=null records=[] last=- request=null key=null "
         "options=[] input=text error=null"},
        {"target 0", flow, 0, "[]",
         R"(ok completed=false position=0 element="builtin.set.a" records=[0 builtin.set.a ok; ] )"
         R"(last={"a":1} request=null key=null options=[] input=text error=null)"},
        // Nested groups are opened: b and c are steps of their own.
        {"nested groups", flow, 2, "[]",
         R"(ok completed=false position=2 element="builtin.set.c" records=[0 builtin.set.a ok; )"
         R"(1 builtin.set.b ok; 2 builtin.set.c ok; ] last={"a":1,"b":2,"c":3} request=null )"
         R"(key=null options=[] input=text error=null)"},
        {"pause", flow, 9, "[]",
         R"(awaiting completed=false position=3 element="builtin.await.pick" records=[0 )"
         R"(builtin.set.a ok; 1 builtin.set.b ok; 2 builtin.set.c ok; ] last={"a":1,"b":2,"c":3} )"
         R"(request="Wahl?" key="pick" options=)" +
             options + " input=multiselect error=null"},
        {"the answer, stopping right after the await", flow, 3,
         R"([{"position":3,"key":"pick","value":"x, y"}])",
         R"(ok completed=false position=3 element="builtin.await.pick" records=[0 builtin.set.a )"
         R"(ok; 1 builtin.set.b ok; 2 builtin.set.c ok; 3 builtin.await.pick ok; ] )"
         R"(last={"a":1,"b":2,"c":3,"pick":["x","y"]} request=null key=null options=[] )"
         R"(input=text error=null)"},
        {"the first of two answers wins", flow, 3,
         R"([[3,"pick","z"],{"position":3,"key":"pick","value":"x"}])",
         R"(ok completed=false position=3 element="builtin.await.pick" records=[0 builtin.set.a )"
         R"(ok; 1 builtin.set.b ok; 2 builtin.set.c ok; 3 builtin.await.pick ok; ] )"
         R"(last={"a":1,"b":2,"c":3,"pick":["z"]} request=null key=null options=[] )"
         R"(input=text error=null)"},
        {"an answer at a step that is no await is written all the same", flow, 0,
         R"([{"position":0,"key":"note","value":"n"}])",
         R"(ok completed=false position=0 element="builtin.set.a" records=[0 builtin.set.a ok; ] )"
         R"(last={"a":1,"note":"n"} request=null key=null options=[] input=text error=null)"},
        {"failure at step 3", failing, 9, "[]",
         R"(error completed=false position=3 element="builtin.aggregate_sum.missing" records=[0 )"
         R"(builtin.set.a ok; 1 builtin.set.b ok; 2 builtin.set.c ok; 3 )"
         R"(builtin.aggregate_sum.missing failed; ] last={"a":1,"b":2,"c":3} request=null )"
         R"(key=null options=[] input=text error="key not found: missing")"},
        {"to the end with 2^53-1", flow, 9007199254740991,
         R"([{"position":3,"key":"pick","value":"z"}])",
         R"(ok completed=true position=4 element="builtin.set.d" records=[0 builtin.set.a ok; )"
         R"(1 builtin.set.b ok; 2 builtin.set.c ok; 3 builtin.await.pick ok; 4 builtin.set.d ok; ] )"
         R"(last={"a":1,"b":2,"c":3,"d":4,"pick":["z"]} request=null key=null options=[] )"
         R"(input=text error=null)"},
    };
    // EXPECT lets the remaining cases run after a mismatch. That matters here, since the completed
    // cases also leave the runs counted below.
    for (const Case& c : cases)
        EXPECT_EQ(step(c.flow, c.target, c.inputs), c.expected) << c.name;
    // The answer itself keeps the record order of an option: uri, label.
    const std::string paused = raw_step(flow, 3);
    // Has to look at the raw text: the summary sorts members, so it would show label before uri
    // whatever the answer held.
    EXPECT_NE(paused.find(R"("options":[{"uri":"x","label":"x"},)"), std::string::npos) << paused;
    EXPECT_TRUE(paused.starts_with(R"(ok {"status":"awaiting","completed":false,"position":3,)"
                                   R"("element_id":"builtin.await.pick","records":[{"seq":0,)"))
        << paused;

    // Only the two calls that ran to the end were recorded, each as a
    // finished run of its own.
    EXPECT_EQ(recorded_runs(runs_dir_of(empty)), 1u);
    // The failing replay ended at position 3 without completing, so not even a manifest may have
    // been created for it.
    EXPECT_FALSE(std::filesystem::exists(runs_dir_of(failing) / "manifest.json"));
    auto manifest = read_manifest(runs_dir_of(flow));
    ASSERT_TRUE(manifest.has_value());
    // Of all calls on this flow only the one with target 2^53-1 completed; the others stopped at
    // their target or at the await. ASSERT guards the front() calls below, which are undefined on
    // an empty list.
    ASSERT_EQ(manifest->size(), 1u);
    EXPECT_EQ(manifest->front().status, "ok");
    auto trace = read_trace(runs_dir_of(flow), manifest->front().run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    EXPECT_EQ(trace->status, "ok");
    EXPECT_TRUE(trace->finished_at.has_value());
    // One record for each position from 0 to 4, the answered await included.
    EXPECT_EQ(trace->records.size(), 5u);
    // None of the calls above, completed or not, may have put an event into the sink; their result
    // is the returned answer alone.
    EXPECT_TRUE(sink_.events().empty());
}

TEST_F(StepFlowTest, SpaceWithoutTracesStillRecordsACompletedCall) {
    const std::filesystem::path flow =
        write_flow("quiet.velm", "flow q 1\n  schemaVersion 1\nset a = 1\n");
    std::filesystem::create_directories(flow.parent_path() / "quiet");
    // Turns traces off for this flow's space. The manifest entry must still appear, and that is
    // what recorded_runs counts below.
    write_file(flow.parent_path() / "quiet.velkspace", "storage.runs_trace = false\n");
    // The flow has a single step, so target 0 is also its end and the call counts as completed.
    EXPECT_TRUE(step(flow, 0).starts_with("ok completed=true"));
    EXPECT_EQ(recorded_runs(flow.parent_path() / "quiet" / "runs"), 1u);
}

// A call that runs to the end but whose trace or manifest entry is not
// written says so in its answer, the only thing the page gets from a step
// run; a manifest that cannot be updated also on the error stream. A call
// that is recorded, and one that stops before the end, say nothing.
TEST_F(StepFlowTest, CompletedCallThatLeavesNoRecordSaysSoInItsAnswer) {
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        // Puts the runs directory into the state the case needs, before the call is made.
        std::function<void(const fs::path& runs)> prepare;
        std::uint64_t target;
        // Files may grow to this many bytes during the call (0: no limit).
        rlim_t size_limit;
        std::string error_stream;
        // The expected trace_write_failed. It is independent of the number of traces: with a
        // broken manifest the trace file is written, yet the run still counts as lost.
        bool lost;
        std::size_t traces;
    };
    const auto nothing = [](const fs::path&) {};
    // Also creates the runs directory itself. Reading a folder as a file then fails with "Is a
    // directory". The last case uses the same folder but stops at target 0, so it must not
    // complain.
    const auto folder_manifest = [](const fs::path& runs) {
        fs::create_directories(runs / "manifest.json");
    };
    // The flow below has positions 0 and 1: target 9 runs to the end, target 0 stops one step
    // before it.
    const std::vector<Case> cases{
        {"recorded", nothing, 9, 0, "", false, 1},
        {"manifest that does not parse",
         [](const fs::path& runs) { write_file(runs / "manifest.json", "["); }, 9, 0,
         "Manifest-Update fehlgeschlagen: manifest.json parse: EOF while parsing a list at "
         "line 1 column 1\n",
         true, 1},
        {"manifest that is a folder", folder_manifest, 9, 0,
         "Manifest-Update fehlgeschlagen: manifest.json lesen: Is a directory (os error 21)\n",
         true, 1},
        // The probe fits, the trace (two records) does not.
        {"trace larger than a file may grow", nothing, 9, 400, "", true, 0},
        {"stopped before the end", folder_manifest, 0, 0, "", false, 0},
    };
    // Gives every case a flow file of its own and with it a separate runs directory, so traces of
    // one case are not counted in the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path flow = write_flow(fmt::format("m{}.velm", n++),
                                         "flow m 1\n  schemaVersion 1\nset a = 1\nset b = 2\n");
        const fs::path runs = runs_dir_of(flow);
        c.prepare(runs);
        std::string answer;
        std::string error_stream;
        {
            // The limit holds for the whole process, so it lives only in this block. It is lifted
            // before the checks run, and the setup above was written before it took effect.
            std::optional<FileSizeLimit> limit;
            if (c.size_limit != 0)
                limit.emplace(c.size_limit);
            ::testing::internal::CaptureStderr();
            answer = raw_step(flow, c.target);
            error_stream = ::testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(error_stream, c.error_stream);
        // A lost record does not turn the call into an error. The check must hold before the
        // prefix is cut off below.
        ASSERT_TRUE(answer.starts_with("ok ")) << answer;
        // Compares the very end of the text, so trace_write_failed has to be the last member,
        // directly after a null error.
        EXPECT_TRUE(answer.ends_with(
            fmt::format(R"("error":null,"trace_write_failed":{}}})", c.lost ? "true" : "false")))
            << answer;
        const json::JsonValue result = parse(std::string_view(answer).substr(3));
        EXPECT_EQ(text_of(member(result, "status")), "ok");
        EXPECT_EQ(compact(member(result, "completed")), c.target != 0 ? "true" : "false");
        std::size_t traces = 0;
        // The iterator throws when the directory does not exist. Filtering by extension leaves out
        // manifest.json, be it a file or a folder.
        for (const auto& file : fs::directory_iterator(runs))
            traces += file.path().extension() == ".velktrace" ? 1 : 0;
        EXPECT_EQ(traces, c.traces);
    }
    EXPECT_TRUE(sink_.events().empty());
}

TEST_F(StepFlowTest, UnwritableRunsDirectoryRefusesEveryCall) {
    const std::filesystem::path flow =
        write_flow("blocked.velm", "flow b 1\n  schemaVersion 1\nset a = 1\n");
    // A regular file in the place of the directory blocks it even for root, whom permission bits
    // would not stop.
    write_file(runs_dir_of(flow), "no folder");
    EXPECT_TRUE(step(flow, 0).starts_with("error The run was not started: the record directory is "
                                          "not writable"));
    EXPECT_EQ(step(home_.path() / "missing.velm", 0),
              "error Cannot read file: No such file or directory (os error 2)");
}

// Calls of one file reuse its parse, yet none may answer a text the file no
// longer holds: not after a rewrite in place that keeps the size, the inode
// and the modification time, not after the file was removed, not while it
// does not parse. A run reads the file the same way.
TEST_F(StepFlowTest, EveryCallAnswersTheFileAsItIsNow) {
    const std::filesystem::path flow = home_.path() / "flows" / "edit.velm";
    constexpr std::string_view one = "flow e 1\n  schemaVersion 1\nset a = 1\nset b = 0\n";
    // Differs from `one` in a single digit, so both have the same size. `broken` is one byte
    // shorter; only the swap between `one` and `two` covers a change that leaves the size alone.
    constexpr std::string_view two = "flow e 1\n  schemaVersion 1\nset a = 2\nset b = 0\n";
    constexpr std::string_view broken = "flow e 1\n  schemaVersion 1\nset a = \nset b = 0\n";
    const auto set_a = [](int a) {
        return fmt::format(R"(ok completed=false position=0 element="builtin.set.a" )"
                           R"(records=[0 builtin.set.a ok; ] last={{"a":{}}} request=null )"
                           R"(key=null options=[] input=text error=null)",
                           a);
    };
    // write_file truncates and refills the existing file, which keeps the inode. The time must be
    // set after the write, since writing would move it again.
    const auto rewrite = [&](std::string_view text, std::filesystem::file_time_type modified) {
        write_file(flow, text);
        std::filesystem::last_write_time(flow, modified);
    };

    write_file(flow, one);
    const auto modified = std::filesystem::last_write_time(flow);
    EXPECT_EQ(step(flow, 0), set_a(1));
    rewrite(two, modified);
    EXPECT_EQ(step(flow, 0), set_a(2));
    // Returning to the first text must bring back the first answer, not the one of the text in
    // between.
    rewrite(one, modified);
    EXPECT_EQ(step(flow, 0), set_a(1));

    // The expected message comes from a second file with the same broken text, which has never
    // held a flow that parses. The edited file must answer exactly the same, not with its earlier
    // good parse.
    const std::string broken_answer = step(write_flow("broken.velm", broken), 0);
    EXPECT_TRUE(broken_answer.starts_with("error ")) << broken_answer;
    rewrite(broken, modified);
    EXPECT_EQ(step(flow, 0), broken_answer);

    std::filesystem::remove(flow);
    EXPECT_EQ(step(flow, 0), "error Cannot read file: No such file or directory (os error 2)");
    // The last text that parsed here was `one`, so an answer of a = 2 can only come from the file
    // just written.
    write_file(flow, two);
    EXPECT_EQ(step(flow, 0), set_a(2));

    // Now a full run instead of a step call: the last step call saw a = 2, so a = 1 shows that the
    // run read the rewritten file.
    rewrite(one, modified);
    EXPECT_EQ(compact(member(run_to_end(flow), "context")), R"({"a":1,"b":0})");
}

// Calls from several threads at once, over more files than the cache keeps
// parsed, each answer that of its own file.
TEST_F(StepFlowTest, ConcurrentCallsEachAnswerTheirOwnFile) {
    // More files than the cache has entries, so parses are displaced while other threads ask for
    // them.
    const std::size_t files = flow_cache_entries + 4;
    std::vector<std::filesystem::path> paths;
    // Each flow sets n to its own number, which makes the answer reveal the file it came from. The
    // second step keeps target 0 short of the end, so these calls complete no run.
    for (std::size_t n = 0; n < files; ++n) {
        paths.push_back(write_flow(
            fmt::format("c{}.velm", n),
            fmt::format("flow c{} 1\n  schemaVersion 1\nset n = {}\nset m = 0\n", n, n)));
    }
    std::atomic<std::size_t> wrong{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
        // `t` is copied because the loop changes it while the threads run; everything else is
        // shared by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < 3 * files; ++i) {
                // Each thread walks the files with its own start and stride, so that they meet on
                // some files and diverge on others: thread 0 takes 0, 1, 2, thread 2 takes 2, 5,
                // 8, wrapping at the number of files.
                const std::size_t n = (i * (t + 1) + t) % files;
                // The closing brace belongs to the search text: without it, file 1 would also
                // accept the answer of file 10. An error reply lacks the text and counts as wrong
                // too.
                if (step(paths[n], 0).find(fmt::format(R"(last={{"n":{}}})", n)) ==
                    std::string::npos)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0u);
}

} // namespace
} // namespace velk::app
