// Reading and writing a large flow-like JSON document: the strict reader and
// writer of velk-core against plain nlohmann::json on the same bytes.
//
//   BM_ReadVelk / BM_ReadNlohmann      parse_json vs nlohmann::json::parse
//   BM_WritePrettyVelk / ...Nlohmann   write_json(Pretty) vs dump(2)
//   BM_WriteCompactVelk / ...Nlohmann  write_json(Compact) vs dump()

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int element_count = 10000;

// A flow document of `element_count` elements with ids, kinds, keys, values of
// every JSON kind and nested arrays, pretty-printed as flow files are.
std::string make_flow_document() {
    using velk::json::JsonStyle;
    velk::json::JsonWriter w(JsonStyle::Pretty);
    w.begin_object();
    w.key("id");
    w.string("bench-flow");
    w.key("version");
    w.string("1.0.0");
    w.key("description");
    w.string("Generated flow for the JSON benchmark \xE2\x80\x93 \"quoted\" text");
    w.key("elements");
    w.begin_array();
    for (int i = 0; i < element_count; ++i) {
        w.begin_object();
        w.key("id");
        w.string("element-" + std::to_string(i));
        w.key("kind");
        w.string(i % 3 == 0 ? "set" : (i % 3 == 1 ? "await" : "builtin"));
        w.key("key");
        w.string("order.line." + std::to_string(i % 97));
        w.key("title");
        w.string("Schritt " + std::to_string(i) + ": Prüfung der Eingabe");
        w.key("value");
        w.begin_object();
        w.key("amount");
        w.number(i * 1.25);
        w.key("count");
        w.integer(i);
        w.key("enabled");
        w.boolean(i % 2 == 0);
        w.key("note");
        w.null();
        w.key("tags");
        w.begin_array();
        w.string("alpha");
        w.string("beta");
        w.begin_array();
        w.integer(i);
        w.integer(-i);
        w.begin_array();
        w.number(0.001 * i);
        w.end_array();
        w.end_array();
        w.end_array();
        w.end_object();
        w.key("reads");
        w.begin_array();
        w.string("customer.id");
        w.string("order.total");
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

const std::string& flow_document() {
    static const std::string text = make_flow_document();
    return text;
}

void BM_ReadVelk(benchmark::State& state) {
    const std::string& text = flow_document();
    for (auto _ : state) {
        auto value = velk::json::parse_json(text);
        if (!value) {
            std::fprintf(stderr, "%s\n", value.error().text().c_str());
            std::abort();
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadNlohmann(benchmark::State& state) {
    const std::string& text = flow_document();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WritePrettyVelk(benchmark::State& state) {
    const auto value = *velk::json::parse_json(flow_document());
    for (auto _ : state) {
        std::string out = velk::json::write_json(value, velk::json::JsonStyle::Pretty);
        benchmark::DoNotOptimize(out);
    }
}

void BM_WritePrettyNlohmann(benchmark::State& state) {
    const auto value = nlohmann::json::parse(flow_document());
    for (auto _ : state) {
        std::string out = value.dump(2);
        benchmark::DoNotOptimize(out);
    }
}

void BM_WriteCompactVelk(benchmark::State& state) {
    const auto value = *velk::json::parse_json(flow_document());
    for (auto _ : state) {
        std::string out = velk::json::write_json(value);
        benchmark::DoNotOptimize(out);
    }
}

void BM_WriteCompactNlohmann(benchmark::State& state) {
    const auto value = nlohmann::json::parse(flow_document());
    for (auto _ : state) {
        std::string out = value.dump();
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_ReadVelk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyVelk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactVelk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactNlohmann)->Unit(benchmark::kMillisecond);

} // namespace
