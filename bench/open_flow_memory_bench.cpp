// The memory that "open_flow" takes for a large flow: the peak resident size
// of the process while one call runs (read, load, the view and its JSON
// answer, or the refusal of a flow above the step limit, which is only
// counted; the counter "shown" tells which), beside the size of the file. A
// flow of about 10 MB is opened in the flow language and as JSON; the
// counters give the file's size, the peak above the size before the call, and
// their ratio, which should stay at 10 or below. The peak is read from VmHWM
// after the kernel's high-water mark was reset (clear_refs), so each call is
// measured on its own.
//
// The size in MB is the benchmark's argument; VELK_OPEN_BENCH_MB (a whole
// number) adds one more size for a measurement by hand.

#include "scratch_dir.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/base/json/json_writer.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr std::int64_t mb = 1'000'000;

// One step of a generated flow, in turn a value, a question, a condition with
// both branches and a composition, so that every part of the view is built.
std::string dsl_step(std::size_t i) {
    switch (i % 4) {
    case 0:
        return fmt::format("set v{} = {{\"n\": {}, \"tags\": [\"a\", \"b\"]}}\n  label \"Wert "
                           "{}\"\n\n",
                           i, i, i);
    case 1:
        return fmt::format("await a{} \"Welche Farbe für {}?\" select [Rot:red, Blau:blue]\n\n", i,
                           i);
    case 2:
        return fmt::format("if n{} >= {}:\n  set r{} = \"ja\"\nelse:\n  set r{} = \"nein\"\n\n", i,
                           i, i, i);
    default:
        return fmt::format("compose-dict c{}:\n  v{} as wert\n\n", i, i - 3);
    }
}

std::string json_step(std::size_t i) {
    switch (i % 3) {
    case 0:
        return fmt::format(R"({{"kind": "set", "id": "e{}", "key": "v{}", "value": {{"n": {}}}}})",
                           i, i, i);
    case 1:
        return fmt::format(R"({{"kind": "await", "id": "e{}", "key": "a{}", "request": "Farbe?",)"
                           R"( "type": "select", "options": ["rot", "blau"]}})",
                           i, i);
    default:
        return fmt::format(R"({{"kind": "if", "id": "e{}", "condition": {{"op": ">", "left": )"
                           R"({{"key": "n"}}, "right": {{"value": {}}}}}, "then": [{{"kind": )"
                           R"("set", "key": "r{}", "value": "ja"}}], "else": []}})",
                           i, i, i);
    }
}

// A flow of at least `bytes` bytes, with a milestone or marker every 500 steps.
std::string flow_text(bool json, std::int64_t bytes) {
    std::string text = json ? std::string(R"({"id": "bench.big", "version": "1.0.0", "elements": [)"
                                          "\n")
                            : std::string("flow bench.big 1.0.0\n  schemaVersion 1\n\n");
    for (std::size_t i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
        if (json) {
            if (i % 500 == 0)
                text += fmt::format(R"({{"kind": "no-op", "id": "m{}", "title": "Teil {}"}},)"
                                    "\n",
                                    i, i / 500);
            text += json_step(i);
            text += ",\n";
        } else {
            if (i % 500 == 0)
                text += fmt::format("milestone \"Teil {}\" m{}\n\n", i / 500, i);
            text += dsl_step(i);
        }
    }
    if (json)
        text += R"({"kind": "no-op", "id": "end", "title": "Ende"}]})";
    return text;
}

std::int64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix))
            return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

// Lowers the peak resident size to the present one.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

class NoEvents : public velk::app::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

class BenchFiles {
public:
    BenchFiles() : scratch_("velk-open-memory-bench") {}

    // The flow file of that form and size, written once.
    const std::filesystem::path& file(bool json, std::int64_t megabytes) {
        auto& path = files_[{json, megabytes}];
        if (path.empty()) {
            path = scratch_.path() / fmt::format("big-{}{}.velm", megabytes, json ? ".json" : "");
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                << flow_text(json, megabytes * mb);
        }
        return path;
    }

    [[nodiscard]] const std::filesystem::path& home() const noexcept { return scratch_.path(); }

private:
    velk::bench::ScratchDir scratch_;
    std::map<std::pair<bool, std::int64_t>, std::filesystem::path> files_;
};

BenchFiles& bench_files() {
    static BenchFiles files;
    return files;
}

void open_flow_peak(benchmark::State& state, bool json) {
    BenchFiles& files = bench_files();
    const std::filesystem::path& file = files.file(json, state.range(0));
    velk::app::AppEnv env;
    env.home = files.home();
    NoEvents events;
    velk::app::App app(env, events, std::string("VELK Reader"));
    app.build_menu();
    std::string args = "{\"path\":";
    velk::json::append_json_string(args, file.string());
    args += '}';
    const auto call = velk::app::CallArgs::parse(args);

    std::int64_t peak_kib = 0;
    bool shown = false;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        if (!reset_peak()) {
            state.SkipWithError("the peak resident size cannot be reset (/proc/self/clear_refs)");
            return;
        }
        const std::int64_t before = status_kib("VmRSS");
        state.ResumeTiming();
        {
            auto answer = velk::app::dispatch_command(app, "open_flow", *call);
            if (!answer) {
                state.SkipWithError("open_flow not recognised");
                return;
            }
            shown = answer->has_value();
            benchmark::DoNotOptimize(shown ? (*answer)->data() : answer->error().data());
            peak_kib = std::max(peak_kib, status_kib("VmHWM") - before);
        }
    }
    const auto file_bytes = static_cast<double>(std::filesystem::file_size(file));
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["file_MB"] = file_bytes / mb;
    state.counters["peak_MB"] = static_cast<double>(peak_kib) * 1024 / mb;
    state.counters["peak_per_file_byte"] = static_cast<double>(peak_kib) * 1024 / file_bytes;
}

void BM_OpenFlowPeakFlowLanguage(benchmark::State& state) {
    open_flow_peak(state, false);
}
void BM_OpenFlowPeakJson(benchmark::State& state) {
    open_flow_peak(state, true);
}

void sizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(10);
    if (const char* extra = std::getenv("VELK_OPEN_BENCH_MB"))
        bench->Arg(std::strtoll(extra, nullptr, 10));
    bench->Iterations(2)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OpenFlowPeakFlowLanguage)->Apply(sizes);
BENCHMARK(BM_OpenFlowPeakJson)->Apply(sizes);

} // namespace
