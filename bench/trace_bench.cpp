// The run history on disk: rewriting a large manifest and summing up many
// recorded runs.
//
//   BM_UpdateManifest/disk/N   update_manifest on a manifest of N entries
//                              (10,000 and 100,000) in the system's
//                              temporary directory (every rewrite is flushed
//                              to the disk); goals 20 ms and 200 ms
//   BM_UpdateManifest/memory/N the same in /dev/shm, where flushing is free:
//                              reading, parsing, writing the text alone
//   BM_UpdateManifest/new_runs/N  new runs appended instead (the manifest
//                              grows by one entry a call), on the disk
//   BM_AggregateRuns           aggregate_runs over 1,000 traces of 100 records

#include "scratch_dir.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/runtime/aggregation.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int trace_count = 1000;
constexpr int records_per_trace = 100;

// A directory under `base`, removed with its content at the end.
class ScratchDir : public velk::bench::ScratchDir {
public:
    explicit ScratchDir(const fs::path& base) : velk::bench::ScratchDir("velk-trace-bench", base) {}
};

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string run_id(int i) {
    return fmt::format("{:08x}-5b7d-4e21-9a0c-6d8e2f1b4c3a", i);
}

// Updates the manifest of N entries again and again: a resumed run's entry
// replaced in place, or with `new_runs` a new run appended.
void BM_UpdateManifest(benchmark::State& state, fs::path base, bool new_runs) {
    std::error_code error;
    if (!fs::is_directory(base, error)) {
        state.SkipWithError("no such directory");
        return;
    }
    ScratchDir runs(base);
    const auto manifest_entries = static_cast<int>(state.range(0));
    std::vector<velk::ManifestEntry> entries;
    for (int i = 0; i < manifest_entries; ++i) {
        entries.push_back({run_id(i), "2025-03-14T09:26:53Z", "ok", "invoice-check",
                           fmt::format("2025-03-14_092653_invoice-check_{:08x}.velktrace", i)});
    }
    write_text(runs.path() / "manifest.json", velk::manifest_to_json(entries));

    int next = 0;
    for (auto _ : state) {
        velk::ManifestEntry entry = entries[static_cast<std::size_t>(next)];
        if (new_runs) {
            entry.run_id = run_id(manifest_entries + static_cast<int>(state.iterations()));
        } else {
            entry.status = state.iterations() % 2 == 0 ? "awaiting" : "ok";
            next = (next + 7919) % manifest_entries;
        }
        if (auto updated = velk::update_manifest(runs.path(), std::move(entry)); !updated) {
            state.SkipWithError(updated.error().c_str());
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_UpdateManifest, disk, fs::temp_directory_path(), false)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_UpdateManifest, memory, fs::path("/dev/shm"), false)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_UpdateManifest, new_runs, fs::temp_directory_path(), true)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A context that grows by one key every ten records, with a nested value.
velk::json::JsonValue context_at(int record) {
    std::string text = "{";
    for (int k = 0; k <= record / 10; ++k) {
        text += fmt::format(
            R"({}"key{}": {{"amount": {}.5, "items": [1, 2, 3], "label": "Position {}"}})",
            k == 0 ? "" : ", ", k, k, k);
    }
    text += "}";
    return *velk::json::parse_json(text);
}

void BM_AggregateRuns(benchmark::State& state) {
    ScratchDir runs(fs::temp_directory_path());
    std::vector<velk::ManifestEntry> entries;
    std::vector<velk::json::JsonValue> contexts;
    for (int r = 0; r < records_per_trace; ++r) {
        contexts.push_back(context_at(r));
    }
    for (int t = 0; t < trace_count; ++t) {
        velk::VelkTrace trace{
            run_id(t), "invoice-check", "1.0", "2025-03-14T09:26:53Z", "2025-03-14T09:27:53Z", "ok",
            {}};
        for (int r = 0; r < records_per_trace; ++r) {
            const bool repeat = r % 4 == 3; // every fourth record changes nothing
            trace.records.push_back(
                {static_cast<std::uint64_t>(r), fmt::format("element-{}", r % 40),
                 r % 10 == 0 ? "await-input" : "set", "2025-03-14T09:26:53Z",
                 "2025-03-14T09:26:54Z", contexts[static_cast<std::size_t>(repeat ? r - 1 : r)],
                 r % 25 == 24 ? "failed" : "ok"});
        }
        // Written directly: setting up should not pay a flush per file.
        const std::string name = velk::trace_file_name(trace);
        write_text(runs.path() / name, velk::trace_to_json(trace));
        entries.push_back({trace.run_id, trace.started_at, trace.status, trace.flow_id, name});
    }
    write_text(runs.path() / "manifest.json", velk::manifest_to_json(entries));

    std::uintmax_t bytes = 0;
    for (const auto& item : fs::directory_iterator(runs.path())) {
        bytes += item.file_size();
    }
    for (auto _ : state) {
        auto result = velk::aggregate_runs(runs.path(), "invoice-check");
        if (!result || result->run_count != trace_count) {
            state.SkipWithError("aggregation failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_AggregateRuns)->Unit(benchmark::kMillisecond);

} // namespace
