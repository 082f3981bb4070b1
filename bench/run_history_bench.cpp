// The run history as the page asks for it: "list_runs" through the
// dispatcher over a manifest of 100,000 runs (read, checked, answered as
// JSON). Goal: at most 150 ms a call.

#include "scratch_dir.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/runtime/flow_space.hpp"
#include "velk/runtime/manifest.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velk::json::JsonMember;
using velk::json::JsonObject;
using velk::json::JsonValue;

constexpr std::size_t run_count = 100'000;

// A temporary folder of this benchmark's own.
class Scratch : public velk::bench::ScratchDir {
public:
    Scratch() : ScratchDir("velk-history-bench") {}
};

// Discards each event: the benchmark takes its result straight from the dispatch call, so it has
// nothing to wait for.
class SilentSink : public velk::app::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// A flow file and the manifest of `runs` recorded runs of it.
std::filesystem::path write_history(const Scratch& scratch, std::size_t runs) {
    const std::filesystem::path flow = scratch.path() / "history.velm";
    // A header without elements is enough, since the flow is only listed here and not run. The
    // temporary stream closes at the end of the statement, which flushes the file.
    std::ofstream(flow, std::ios::binary) << "flow bench.history 1\n  schemaVersion 1\n";
    std::vector<velk::ManifestEntry> entries;
    entries.reserve(runs);
    for (std::size_t i = 0; i < runs; ++i) {
        // The index in eight hex digits keeps ids and trace names distinct and equally long: i =
        // 10 gives "0000000a-..." with status "failed", i = 11 gives "0000000b-..." with "ok".
        entries.push_back({fmt::format("{:08x}-5b7d-4e21-9a0c-6d8e2f1b4c3a", i),
                           "2025-03-14T09:26:53Z", i % 10 == 0 ? "failed" : "ok", "bench.history",
                           fmt::format("2025-03-14_092653_bench.history_{:08x}.velktrace", i)});
    }
    const std::filesystem::path runs_dir = velk::open_flow_space(flow).runs_dir;
    // An ofstream creates no folders; without this the open below would fail without an exception
    // and no manifest would be written.
    std::filesystem::create_directories(runs_dir);
    std::ofstream(runs_dir / velk::manifest_file_name, std::ios::binary)
        << velk::manifest_to_json(entries);
    return flow;
}

void BM_ListRuns(benchmark::State& state) {
    // Declared first so that it is destroyed last: the folder and the sink outlive the app that
    // uses them.
    Scratch scratch;
    SilentSink sink;
    velk::app::AppEnv env;
    env.home = scratch.path();
    velk::app::App app(env, sink, std::nullopt);
    const std::string flow = write_history(scratch, run_count).string();
    // Builds fresh arguments for each call, because the member list is moved away; this small cost
    // is part of the measured time.
    const auto args = [&] {
        std::vector<JsonMember> members{{"flowPath", JsonValue::string(flow)}};
        return velk::app::CallArgs::json(
            JsonValue::object(JsonObject::from_members(std::move(members))));
    };
    for (auto _ : state) {
        auto answer = velk::app::dispatch_command(app, "list_runs", args());
        // The outer result is tested before it is dereferenced to test the inner one.
        if (!answer || !*answer)
            throw std::runtime_error("list_runs failed");
        benchmark::DoNotOptimize(answer->value().data());
    }
    state.counters["runs"] = static_cast<double>(run_count);
}
// Wall time also counts work done off the calling thread.
BENCHMARK(BM_ListRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
