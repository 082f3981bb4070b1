// Running flows through the application's commands.
//
// StepThrough: the page's step run of a 1,000-step flow, one "step_flow" call
// per step (targets 0 to 999) through the dispatcher; each call replays the
// flow from its start, so one pass executes about half a million steps. Goal:
// the whole pass within one second.
//
// RunToCompletion: "run_flow" of a 10,000-element flow with no step delay
// and traces on, from the call to "flow-completed" (trace file and manifest
// written), beside the bare engine running the same elements with a silent
// observer. Both report the time per element; the goal is at most three
// times the bare engine's.

#include "scratch_dir.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/config.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/core/engine.hpp"
#include "velk/parser/load_flow.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

using velk::json::JsonMember;
using velk::json::JsonObject;
using velk::json::JsonValue;

// Ten keys written in turn, values of a few kinds: the context stays the
// size of a real flow's instead of growing with the element count.
std::string flow_text(std::size_t elements) {
    std::string text = "flow bench.run 1\n  schemaVersion 1\nentry\n  items = [1, 2, 3, 4]\n\n";
    for (std::size_t i = 0; i < elements; ++i) {
        const std::size_t k = i % 10;
        switch (i % 4) {
        case 0:
            text += fmt::format("set k{} = {}\n", k, i);
            break;
        case 1:
            text += fmt::format("set k{} = \"Wert {}\"\n", k, i);
            break;
        case 2:
            text += fmt::format("aggregate-list items sum -> k{}\n", k);
            break;
        default:
            text += fmt::format("set k{} = {{\"n\": {}, \"ok\": true}}\n", k, i);
            break;
        }
    }
    return text;
}

// A temporary folder of this benchmark's own.
class Scratch : public velk::bench::ScratchDir {
public:
    Scratch() : ScratchDir("velk-run-bench") {}
};

// Counts "flow-completed" and lets the benchmark wait for the next one.
class CompletionSink : public velk::app::EventSink {
public:
    void emit(std::string_view name, std::string) override {
        if (name != "flow-completed")
            return;
        {
            std::lock_guard lock(mutex_);
            ++completed_;
        }
        changed_.notify_all();
    }
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return completed_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t completed_ = 0;
};

velk::app::AppEnv bench_env(const Scratch& scratch) {
    velk::app::AppEnv env;
    env.home = scratch.path();
    velk::app::VelkConfig config;
    config.run.step_delay_ms = 0;
    if (!velk::app::store_config(env, config))
        throw std::runtime_error("cannot store the configuration");
    return env;
}

std::filesystem::path write_flow(const Scratch& scratch, std::size_t elements) {
    const std::filesystem::path path = scratch.path() / "bench.velm";
    std::ofstream(path, std::ios::binary) << flow_text(elements);
    return path;
}

velk::app::CallArgs args_of(std::vector<JsonMember> members) {
    return velk::app::CallArgs::json(
        JsonValue::object(JsonObject::from_members(std::move(members))));
}

void BM_StepThrough(benchmark::State& state) {
    constexpr std::size_t steps = 1'000;
    Scratch scratch;
    CompletionSink sink;
    velk::app::App app(bench_env(scratch), sink, std::nullopt);
    const std::string path = write_flow(scratch, steps).string();
    for (auto _ : state) {
        for (std::size_t target = 0; target < steps; ++target) {
            auto answer = velk::app::dispatch_command(
                app, "step_flow",
                args_of({{"path", JsonValue::string(path)},
                         {"target", JsonValue::unsigned_integer(target)},
                         {"inputs", JsonValue::array()}}));
            if (!answer || !*answer)
                throw std::runtime_error("step_flow failed");
            benchmark::DoNotOptimize(answer->value().data());
        }
    }
    state.counters["calls"] = static_cast<double>(steps);
    state.counters["steps_executed"] = static_cast<double>(steps * (steps + 1) / 2);
}
BENCHMARK(BM_StepThrough)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr std::size_t run_elements = 10'000;

void BM_RunToCompletion(benchmark::State& state) {
    Scratch scratch;
    CompletionSink sink;
    velk::app::App app(bench_env(scratch), sink, std::nullopt);
    const std::string path = write_flow(scratch, run_elements).string();
    std::size_t runs = 0;
    for (auto _ : state) {
        auto answer = velk::app::dispatch_command(app, "run_flow",
                                                  args_of({{"path", JsonValue::string(path)}}));
        if (!answer || !*answer)
            throw std::runtime_error("run_flow failed");
        sink.wait_for(++runs);
    }
    state.counters["per_element"] =
        benchmark::Counter(static_cast<double>(state.iterations() * run_elements),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunToCompletion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareEngine(benchmark::State& state) {
    auto flow = velk::parse_flow_text(flow_text(run_elements));
    if (!flow)
        throw std::runtime_error("the bench flow does not load");
    velk::NoopObserver observer;
    const velk::NoResolver resolver;
    velk::NoRuntime runtime;
    const velk::RunEnv env{resolver, runtime};
    for (auto _ : state) {
        velk::VelkValue context = velk::apply_entry_defaults(*flow, velk::new_dict_value());
        for (const velk::Element& element : flow->elements) {
            velk::ElementResult result = velk::execute_element(element, context, observer, env);
            context = std::move(result.done()->context);
        }
        benchmark::DoNotOptimize(context);
    }
    state.counters["per_element"] =
        benchmark::Counter(static_cast<double>(state.iterations() * run_elements),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
