// The run loop over set elements, as the application drives it: copy the
// current context, execute the element, take the context of Done.
//
// Contexts: 10 scalar keys; 1,000 scalar keys; 1,000 keys each holding an
// Array of 1,000 numbers. The elements write scalars, mostly to existing keys
// and now and then to a few new ones.

#include "velk/core/engine.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace velk;

constexpr std::int64_t elements_per_run = 100'000;

VelkValue make_context(std::size_t keys, std::size_t array_length) {
    std::vector<VelkValue> numbers;
    numbers.reserve(array_length);
    for (std::size_t i = 0; i < array_length; ++i) {
        numbers.push_back(VelkValue::number(static_cast<double>(i) * 0.5));
    }
    const Array shared_items{std::move(numbers)};

    VelkValue context = new_dict_value();
    for (std::size_t i = 0; i < keys; ++i) {
        // Each key gets an Array of its own (no storage shared between keys).
        VelkValue value = array_length == 0 ? VelkValue::integer(static_cast<std::int64_t>(i))
                                            : VelkValue::array(Array(shared_items.items()));
        context = set_path(std::move(context), fmt::format("k{}", i), std::move(value));
    }
    return context;
}

// A cycle of set elements: most write an existing key, every eighth one of
// four new keys.
std::vector<Element> make_elements(std::size_t keys) {
    constexpr std::size_t cycle = 256;
    std::vector<Element> elements;
    elements.reserve(cycle);
    for (std::size_t i = 0; i < cycle; ++i) {
        const std::string key =
            i % 8 == 7 ? fmt::format("new{}", i % 4) : fmt::format("k{}", (i * 37) % keys);
        elements.push_back(
            new_element(fmt::format("builtin.set.{}", key),
                        kind::Set{key, VelkValue::integer(static_cast<std::int64_t>(i)), false}));
    }
    return elements;
}

void BM_RunLoopOfSetElements(benchmark::State& state) {
    const auto keys = static_cast<std::size_t>(state.range(0));
    const auto array_length = static_cast<std::size_t>(state.range(1));
    const std::vector<Element> elements = make_elements(keys);
    VelkValue context = make_context(keys, array_length);

    NoopObserver observer;
    const NoResolver resolver;
    NoRuntime runtime;
    const RunEnv env{resolver, runtime};

    for (auto _ : state) {
        for (std::int64_t i = 0; i < elements_per_run; ++i) {
            const Element& element = elements[static_cast<std::size_t>(i) % elements.size()];
            ElementResult result = execute_element(element, context, observer, env);
            if (ElementResult::Done* done = result.done())
                context = std::move(done->context);
        }
        benchmark::DoNotOptimize(context);
    }

    const double elements_run = static_cast<double>(state.iterations()) * elements_per_run;
    state.SetItemsProcessed(static_cast<std::int64_t>(elements_run));
    state.counters["time_per_element"] =
        benchmark::Counter(elements_run, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RunLoopOfSetElements)
    ->ArgNames({"keys", "array_len"})
    ->Args({10, 0})
    ->Args({1000, 0})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);

} // namespace
