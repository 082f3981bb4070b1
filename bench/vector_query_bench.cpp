// vector_query against a USearch index of 10,000 vectors of dimension 384
// (cosine, 32-bit floats), 10 neighbours asked for:
//
//   BM_OpenIndex          opening the file as the connector does (index
//                         object, file check, mapped view), then releasing it
//   BM_Connector          the whole connector through the runtime: context,
//                         path guard, open, search, values, release
//   BM_BareSearch         USearch's own search on an index opened once
//   BM_WrappedSearch      the same search through the connector's index type
//   BM_QueryOverhead      open, connector, a bare search right after opening
//                         (fresh) and one on the index opened once (warm),
//                         interleaved; the counters give their means in
//                         microseconds and ratio_warm / ratio_fresh =
//                         (connector - open) / bare search
//
// The index is built with USearch and saved into a scratch flow root once.

#include "scratch_dir.hpp"
#include "vector_index/vector_index.hpp"
#include "velk/runtime/connector_runtime.hpp"

#include <benchmark/benchmark.h>
#include <usearch/index_dense.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace us = unum::usearch;

constexpr std::size_t vector_count = 10000;
constexpr std::size_t dimensions = 384;
constexpr std::uint64_t neighbours = 10;

std::vector<float> random_vector(std::mt19937& random) {
    std::normal_distribution<float> normal;
    std::vector<float> vector(dimensions);
    for (float& x : vector)
        x = normal(random);
    return vector;
}

// The flow root with "vectors.usearch", built once per process and removed
// at exit.
class IndexFixture {
public:
    IndexFixture() : scratch_("velk-vq-bench") {
        build();
        std::mt19937 random(7);
        query_ = random_vector(random);
    }

    [[nodiscard]] const fs::path& root() const noexcept { return scratch_.path(); }
    [[nodiscard]] fs::path index_path() const { return root() / "vectors.usearch"; }
    [[nodiscard]] const std::vector<float>& query() const noexcept { return query_; }

private:
    void build() const {
        const std::size_t threads = std::max(1U, std::thread::hardware_concurrency());
        auto made = us::index_dense_t::make(
            us::metric_punned_t(dimensions, us::metric_kind_t::cos_k, us::scalar_kind_t::f32_k));
        if (made.error) {
            made.error.release();
            std::abort();
        }
        us::index_dense_t index = std::move(made.index);
        if (!index.try_reserve(us::index_limits_t(vector_count, threads)))
            std::abort();

        std::mt19937 random(42);
        std::vector<std::vector<float>> vectors;
        vectors.reserve(vector_count);
        for (std::size_t i = 0; i < vector_count; ++i)
            vectors.push_back(random_vector(random));

        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (std::size_t i = t; i < vector_count; i += threads) {
                    auto added = index.add(i + 1, vectors[i].data(), t);
                    if (added.error) {
                        added.error.release();
                        std::abort();
                    }
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();

        auto saved = index.save(index_path().c_str());
        if (saved.error) {
            saved.error.release();
            std::abort();
        }
    }

    velk::bench::ScratchDir scratch_;
    std::vector<float> query_;
};

IndexFixture& fixture() {
    static IndexFixture instance;
    return instance;
}

velk::VelkValue query_value() {
    std::vector<velk::VelkValue> items;
    for (float x : fixture().query())
        items.push_back(velk::VelkValue::number(x));
    return velk::VelkValue::dict({{"q", velk::VelkValue::array(velk::Array(std::move(items)))}});
}

velk::FlowSpace flow_space() {
    velk::FlowSpace space;
    space.root = fixture().root();
    return space;
}

const velk::effect::VectorQuery query_call{"vectors.usearch", "q", "hits", neighbours};

void open_once() {
    auto index = velk::detail::VectorIndex::open(fixture().index_path());
    if (!index)
        std::abort();
    benchmark::DoNotOptimize(index->dimensions());
}

void connector_once(velk::FsConnectorRuntime& runtime, const velk::VelkValue& context) {
    auto result = runtime.execute(query_call, context);
    if (!result)
        std::abort();
    benchmark::DoNotOptimize(result->value);
}

// USearch's search with the buffers it needs, on an index opened once.
void bare_search_once(const us::index_dense_t& index, std::vector<std::uint64_t>& keys,
                      std::vector<float>& distances) {
    auto found = index.search(fixture().query().data(), neighbours);
    if (found.error) {
        found.error.release();
        std::abort();
    }
    found.dump_to(keys.data(), distances.data());
    benchmark::DoNotOptimize(keys.data());
}

void BM_OpenIndex(benchmark::State& state) {
    fixture();
    for (auto _ : state)
        open_once();
}
BENCHMARK(BM_OpenIndex)->Unit(benchmark::kMicrosecond);

void BM_Connector(benchmark::State& state) {
    fixture();
    velk::FsConnectorRuntime runtime(flow_space());
    const velk::VelkValue context = query_value();
    for (auto _ : state)
        connector_once(runtime, context);
}
BENCHMARK(BM_Connector)->Unit(benchmark::kMicrosecond);

void BM_BareSearch(benchmark::State& state) {
    const auto index = velk::detail::VectorIndex::open(fixture().index_path());
    if (!index)
        std::abort();
    std::vector<std::uint64_t> keys(neighbours);
    std::vector<float> distances(neighbours);
    for (auto _ : state)
        bare_search_once(index->native(), keys, distances);
}
BENCHMARK(BM_BareSearch)->Unit(benchmark::kMicrosecond);

void BM_WrappedSearch(benchmark::State& state) {
    const auto index = velk::detail::VectorIndex::open(fixture().index_path());
    if (!index)
        std::abort();
    for (auto _ : state) {
        auto matches = index->search(fixture().query(), neighbours);
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_WrappedSearch)->Unit(benchmark::kMicrosecond);

// The steps interleaved, so that all see the same machine state. A search
// right after opening pays for the first touch of the pages it reads, a
// search on an index opened long ago does not; both are measured.
void BM_QueryOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    fixture();
    velk::FsConnectorRuntime runtime(flow_space());
    const velk::VelkValue context = query_value();
    const auto warm = velk::detail::VectorIndex::open(fixture().index_path());
    if (!warm)
        std::abort();
    std::vector<std::uint64_t> keys(neighbours);
    std::vector<float> distances(neighbours);

    Clock::duration open_time{};
    Clock::duration connector_time{};
    Clock::duration fresh_time{};
    Clock::duration warm_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        open_once();
        const auto t1 = Clock::now();
        connector_once(runtime, context);
        const auto t2 = Clock::now();
        {
            const auto fresh = velk::detail::VectorIndex::open(fixture().index_path());
            if (!fresh)
                std::abort();
            const auto t3 = Clock::now();
            bare_search_once(fresh->native(), keys, distances);
            fresh_time += Clock::now() - t3;
        }
        const auto t4 = Clock::now();
        bare_search_once(warm->native(), keys, distances);
        warm_time += Clock::now() - t4;
        open_time += t1 - t0;
        connector_time += t2 - t1;
    }
    const auto micros = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    const double query_part = micros(connector_time) - micros(open_time);
    state.counters["open_us"] = micros(open_time);
    state.counters["connector_us"] = micros(connector_time);
    state.counters["bare_warm_us"] = micros(warm_time);
    state.counters["bare_fresh_us"] = micros(fresh_time);
    state.counters["ratio_warm"] = query_part / micros(warm_time);
    state.counters["ratio_fresh"] = query_part / micros(fresh_time);
}
BENCHMARK(BM_QueryOverhead)->Unit(benchmark::kMicrosecond);

} // namespace
