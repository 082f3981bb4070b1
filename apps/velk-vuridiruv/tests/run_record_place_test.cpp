// Where a run's record lands and what the run-history commands read back:
// a runs folder changed while a run goes on, links that lead out of the runs
// folder, files in it that could hold a reader up, and a trace too long to
// be read back.

#include "run_test_support.hpp"
#include "velk/runtime/trace.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

namespace velk::app {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr std::string_view slow_flow = "flow test.slow 1\n  schemaVersion 1\n"
                                       "set a = 1\n"
                                       "set b = 2\n"
                                       "set c = 3\n";

// The .velktrace files directly in `dir`.
std::vector<fs::path> traces_in(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(dir, error)) {
        if (file.path().extension() == ".velktrace")
            found.push_back(file.path());
    }
    return found;
}

class RunRecordPlaceTest : public RunFixture {
protected:
    std::string list(const fs::path& flow) {
        return call("list_runs", object({{"flowPath", path_arg(flow)}}));
    }
    std::string load(const fs::path& flow, std::string_view run_id) {
        return call("load_trace", object({{"flowPath", path_arg(flow)}, {"runId", str(run_id)}}));
    }
    std::string aggregation(const fs::path& flow) {
        return call("get_aggregation", object({{"flowPath", path_arg(flow)}}));
    }

    // `command()` on its own thread; its answer, or a failure of the test
    // when it has not come within a minute (every FIFO in `fifos` is then
    // opened for writing, which releases a reader waiting on it).
    static std::string bounded(const std::function<std::string()>& command,
                               const std::vector<fs::path>& fifos) {
        std::future<std::string> answer = std::async(std::launch::async, command);
        if (answer.wait_for(std::chrono::minutes(1)) == std::future_status::ready)
            return answer.get();
        ADD_FAILURE() << "the command did not answer within a minute";
        for (const fs::path& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        return answer.get();
    }
};

// The runs folder is removed, moved away or replaced by a file while a run
// goes on; the run ends "ok". Its record lies in the runs folder that the
// flow's path leads to at the end, beside the manifest that names it, or the
// run has no run id, one line on the error stream says why and the page
// learns it ("trace-write-failed") before the result.
TEST_F(RunRecordPlaceTest, RunsFolderChangedDuringARun) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& runs)> change;
        bool recorded;
        std::string error_stream;
    };
    const std::vector<Case> cases{
        {"removed", [](const fs::path& runs) { fs::remove_all(runs); }, true, ""},
        {"moved", [](const fs::path& runs) { fs::rename(runs, fs::path(runs.string() + ".old")); },
         true, ""},
        {"replaced by a file",
         [](const fs::path& runs) {
             fs::remove_all(runs);
             write_file(runs, "no folder");
         },
         false,
         "Trace-Schreiben fehlgeschlagen: Kann runs/-Verzeichnis nicht anlegen: Not a directory "
         "(os error 20)\n"},
    };
    // Long enough that the change, made when the first step starts, comes
    // well before the two steps after it are done.
    set_step_delay(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path flow = write_flow("D/slow.velm", slow_flow);
        const fs::path runs = runs_dir_of(flow);
        fs::remove_all(runs);
        fs::remove_all(fs::path(runs.string() + ".old"));
        sink_.clear();

        ::testing::internal::CaptureStderr();
        ASSERT_EQ(call("run_flow", object({{"path", path_arg(flow)}})), "ok null");
        ASSERT_TRUE(sink_.wait_for("step-active", 1, std::chrono::minutes(1)));
        c.change(runs);
        // The change came while the run went on (two step delays were left).
        const bool during_run = sink_.payloads("flow-completed").empty();
        const bool completed = sink_.wait_for("flow-completed", 1, std::chrono::minutes(1));
        const std::string error_stream = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(during_run);
        ASSERT_TRUE(completed);

        const json::JsonValue result = parse(sink_.payloads("flow-completed").front());
        EXPECT_EQ(text_of(member(result, "status")), "ok");
        const std::vector<std::string> names = sink_.names();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names.back(), "flow-completed");
        if (!c.recorded) {
            EXPECT_EQ(names[names.size() - 2], "trace-write-failed");
            EXPECT_EQ(sink_.payloads("trace-write-failed"), std::vector<std::string>{"null"});
            EXPECT_EQ(member(result, "run_id"), json::JsonValue::null());
            EXPECT_EQ(error_stream, c.error_stream);
            EXPECT_TRUE(fs::is_regular_file(runs));
            fs::remove(runs);
            continue;
        }
        EXPECT_EQ(error_stream, c.error_stream);
        EXPECT_TRUE(sink_.payloads("trace-write-failed").empty());
        const std::string run_id = text_of(member(result, "run_id"));
        ASSERT_FALSE(run_id.empty());
        const std::string listed = list(flow);
        ASSERT_TRUE(listed.starts_with("ok ")) << listed;
        const json::JsonValue entries = parse(std::string_view(listed).substr(3));
        ASSERT_EQ(entries.as_array()->size(), 1u) << listed;
        const json::JsonValue& entry = entries.as_array()->front();
        EXPECT_EQ(text_of(member(entry, "run_id")), run_id);
        // The file that the manifest names lies beside it.
        const std::vector<fs::path> traces = traces_in(runs);
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_EQ(text_of(member(entry, "file")), traces.front().filename().string());
        const std::string trace = load(flow, run_id);
        ASSERT_TRUE(trace.starts_with("ok ")) << trace;
        EXPECT_EQ(member(parse(std::string_view(trace).substr(3)), "records").as_array()->size(),
                  3u);
        // Nothing of this run stays in the folder moved away.
        EXPECT_TRUE(traces_in(fs::path(runs.string() + ".old")).empty());
    }
}

// A trace or a manifest in the runs folder that is a link to a file outside
// it is refused with the flow space's outside message; a link that stays in
// the folder is followed.
TEST_F(RunRecordPlaceTest, LinksOutOfTheRunsFolderAreRefused) {
    const fs::path flow = write_flow("L/linked.velm", slow_flow);
    const std::string run_id = text_of(member(run_to_end(flow), "run_id"));
    const fs::path runs = runs_dir_of(flow);
    const std::vector<fs::path> traces = traces_in(runs);
    ASSERT_EQ(traces.size(), 1u);
    const fs::path trace = traces.front();
    const std::string loaded = load(flow, run_id);
    ASSERT_TRUE(loaded.starts_with("ok ")) << loaded;
    const fs::path outside = home_.path() / "outside";
    fs::create_directories(outside);
    const fs::path real_runs = fs::canonical(runs);

    // A link to a copy in the same folder reads as the trace.
    fs::rename(trace, runs / "kept.velktrace");
    fs::create_symlink("kept.velktrace", trace);
    EXPECT_EQ(load(flow, run_id), loaded);

    // A link to the copy outside.
    fs::rename(runs / "kept.velktrace", outside / "kept.velktrace");
    fs::remove(trace);
    fs::create_symlink(outside / "kept.velktrace", trace);
    const std::string trace_outside = "Pfad liegt außerhalb des Flow-Verzeichnisses: " +
                                      fs::canonical(outside / "kept.velktrace").string() +
                                      " (erlaubt: " + real_runs.string() + ")";
    EXPECT_EQ(load(flow, run_id), "error Trace-Datei lesen: " + trace_outside);
    // It counts as a run whose trace cannot be read.
    EXPECT_EQ(aggregation(flow),
              R"(ok {"flow_id":"test.slow","run_count":1,)"
              R"("noop_step_counts":[],"abort_counts":{},"empty_await_keys":[]})");

    // The manifest as a link to a copy outside.
    fs::rename(runs / "manifest.json", outside / "manifest.json");
    fs::create_symlink(outside / "manifest.json", runs / "manifest.json");
    const std::string manifest_outside = "manifest.json lesen: Pfad liegt außerhalb des "
                                         "Flow-Verzeichnisses: " +
                                         fs::canonical(outside / "manifest.json").string() +
                                         " (erlaubt: " + real_runs.string() + ")";
    EXPECT_EQ(list(flow), "error " + manifest_outside);
    EXPECT_EQ(aggregation(flow), "error " + manifest_outside);
}

// A FIFO named like a run's trace and a manifest that leads to /dev/zero
// give their error at once instead of holding the command up or filling the
// memory.
TEST_F(RunRecordPlaceTest, SpecialFilesInTheRunsFolderAnswerAtOnce) {
    const fs::path flow = write_flow("S/special.velm", slow_flow);
    const fs::path runs = runs_dir_of(flow);
    fs::create_directories(runs);
    const fs::path fifo = runs / "r-1.velktrace";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", runs / "manifest.json");
    const std::vector<fs::path> fifos{fifo};

    EXPECT_EQ(bounded([&] { return load(flow, "r-1"); }, fifos),
              "error Trace-Datei lesen: not a regular file (fifo)");
    const std::string zero_outside = "manifest.json lesen: Pfad liegt außerhalb des "
                                     "Flow-Verzeichnisses: /dev/zero (erlaubt: " +
                                     fs::canonical(runs).string() + ")";
    EXPECT_EQ(bounded([&] { return list(flow); }, fifos), "error " + zero_outside);
    EXPECT_EQ(bounded([&] { return aggregation(flow); }, fifos), "error " + zero_outside);
}

// Sets the largest trace for the test's duration.
class RunsFileCap {
public:
    explicit RunsFileCap(std::uint64_t cap) : kept_(runs_file_cap()) { set_runs_file_cap(cap); }
    ~RunsFileCap() { set_runs_file_cap(kept_); }
    RunsFileCap(const RunsFileCap&) = delete;
    RunsFileCap& operator=(const RunsFileCap&) = delete;

private:
    std::uint64_t kept_;
};

// A flow of `steps` steps whose context grows by a text of `width`
// characters with each: its trace grows with the square of its length.
std::string growing_flow(int steps, std::size_t width) {
    std::string text = "flow test.growing 1\n  schemaVersion 1\n";
    const std::string value(width, 'x');
    for (int i = 0; i < steps; ++i)
        text += fmt::format("set k{} = \"{}\"\n", i, value);
    return text;
}

// A run whose trace would be longer than the trace reader takes is not
// recorded: it is never listed as a run that cannot be loaded, and the page
// learns it before the result. A run whose trace fits is recorded and loads.
TEST_F(RunRecordPlaceTest, TraceBeyondTheReadersCapIsNotRecorded) {
    const RunsFileCap cap(std::uint64_t{1} << 20);
    // About 3 MiB of records.
    const fs::path big = write_flow("G/big.velm", growing_flow(110, 500));
    ::testing::internal::CaptureStderr();
    const json::JsonValue result = run_to_end(big);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Trace-Schreiben fehlgeschlagen: file too large (over 1 MiB)\n");
    EXPECT_EQ(text_of(member(result, "status")), "ok");
    EXPECT_EQ(member(result, "steps_run").as_u64(), std::optional<std::uint64_t>(110));
    EXPECT_EQ(member(result, "run_id"), json::JsonValue::null());
    // The trail says so too, before the entry that closes it.
    const auto& trail = *member(result, "trail").as_array();
    ASSERT_GE(trail.size(), 2u);
    const json::JsonValue& note = trail[trail.size() - 2];
    EXPECT_EQ(text_of(member(note, "kind")), "trace_not_written");
    EXPECT_EQ(text_of(member(note, "title")),
              "Trace-Schreiben fehlgeschlagen: file too large (over 1 MiB)");
    EXPECT_EQ(text_of(member(trail.back(), "kind")), "flow_completed");
    EXPECT_EQ(trail.size(), 110u + 3u);
    EXPECT_EQ(list(big), "ok []");
    EXPECT_TRUE(traces_in(runs_dir_of(big)).empty());
    const std::vector<std::string> names = sink_.names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "trace-write-failed");
    EXPECT_EQ(names.back(), "flow-completed");
    sink_.clear();

    // About 150 KiB.
    const fs::path small = write_flow("G/small.velm", growing_flow(20, 500));
    const json::JsonValue recorded = run_to_end(small);
    EXPECT_TRUE(sink_.payloads("trace-write-failed").empty());
    const std::string run_id = text_of(member(recorded, "run_id"));
    for (const json::JsonValue& entry : *member(recorded, "trail").as_array())
        EXPECT_NE(text_of(member(entry, "kind")), "trace_not_written");
    const std::string loaded = load(small, run_id);
    ASSERT_TRUE(loaded.starts_with("ok ")) << loaded.substr(0, 200);
    EXPECT_EQ(member(parse(std::string_view(loaded).substr(3)), "records").as_array()->size(), 20u);
}

} // namespace
} // namespace velk::app
