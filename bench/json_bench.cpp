// Reading and writing a large flow-like JSON document: the strict reader and
// writer of velk-core against plain nlohmann::json on the same bytes.
//
//   BM_ReadVelk / BM_ReadNlohmann      parse_json vs nlohmann::json::parse
//   BM_WritePrettyVelk / ...Nlohmann   write_json(Pretty) vs dump(2)
//   BM_WriteCompactVelk / ...Nlohmann  write_json(Compact) vs dump()
//
// And a run's element context as the trace file holds it: its compact text
// laid out again in a pretty writer three levels in, against writing the
// value itself there (bytes are those of the compact text).
//
//   BM_CompactValuePretty / BM_ValuePretty

#include "velk/base/json/compact_text.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

// A context as a run writes it: about ten keys with short strings, small
// integers, a nested object and an array.
constexpr std::string_view context_text =
    R"({"attempt":2,"customer":{"country":"DE","id":"c-1042","tier":"gold"},)"
    R"("discount":0.15,"express":false,"items":["sku-1","sku-77","sku-903"],)"
    R"("note":null,"order_id":"o-58213","quantity":3,"status":"checked",)"
    R"("total":129.9,"warehouse":"north-2"})";
constexpr int contexts_per_run = 1000;

// A pretty writer at depth three, with room for all the contexts.
velk::json::JsonWriter records_writer(std::size_t room) {
    velk::json::JsonWriter w(velk::json::JsonStyle::Pretty);
    w.reserve(room);
    w.begin_object();
    w.key("records");
    w.begin_array();
    w.begin_object();
    w.key("contexts");
    w.begin_array();
    return w;
}

const velk::json::JsonValue& context_value() {
    static const velk::json::JsonValue value = [] {
        auto parsed = velk::json::parse_json(context_text);
        if (!parsed || velk::json::write_json(*parsed) != context_text) {
            std::fprintf(stderr, "the bench context is not compact JSON in its own order\n");
            std::abort();
        }
        return *std::move(parsed);
    }();
    return value;
}

std::size_t records_room() {
    static const std::size_t room = [] {
        auto laid_out = records_writer(0);
        auto written = records_writer(0);
        for (int i = 0; i < contexts_per_run; ++i) {
            laid_out.compact_value(context_text);
            written.value(context_value());
        }
        if (laid_out.text() != written.text()) {
            std::fprintf(stderr, "compact_value lays the context out differently\n");
            std::abort();
        }
        // Laying out takes room for a text's worst case before it writes.
        return written.text().size() + 4096;
    }();
    return room;
}

void BM_CompactValuePretty(benchmark::State& state) {
    const std::size_t room = records_room();
    for (auto _ : state) {
        auto w = records_writer(room);
        for (int i = 0; i < contexts_per_run; ++i)
            w.compact_value(context_text);
        benchmark::DoNotOptimize(w.text().data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * contexts_per_run * context_text.size()));
}

void BM_ValuePretty(benchmark::State& state) {
    const std::size_t room = records_room();
    const velk::json::JsonValue& value = context_value();
    for (auto _ : state) {
        auto w = records_writer(room);
        for (int i = 0; i < contexts_per_run; ++i)
            w.value(value);
        benchmark::DoNotOptimize(w.text().data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * contexts_per_run * context_text.size()));
}

// A run's event for one element, as the run thread writes one per element:
// a dozen keys, short strings, small integers and a nested trail entry,
// 10,000 of them into one string kept from run to run.
//
//   BM_JsonWriterRecord        a compact JsonWriter per record, its text
//                              appended to the kept string
//   BM_JsonWriterRecordsInOne  one JsonWriter for all records back to back
//                              (no allocation per record; its string is
//                              reserved once per run)
//   BM_CompactTextRecord       a CompactText per record on the kept string
constexpr int records_per_run = 10000;
constexpr std::size_t record_room = 512;

struct BenchEvent {
    std::string element_id = "step12";
    std::string write = "k3";
    std::string category = "set";
    std::string timestamp = "2026-12-17T20:20:00Z";
    std::string kind = "step_completed";
};

template <class Writer>
void write_event(Writer& w, const BenchEvent& event, std::int64_t step_index) {
    w.begin_object();
    w.literal_key("element_id");
    w.string(event.element_id);
    w.literal_key("step_index");
    w.integer(step_index);
    w.literal_key("writes");
    w.begin_array();
    w.string(event.write);
    w.end_array();
    w.literal_key("error");
    w.null();
    w.literal_key("trail_entry");
    w.begin_object();
    w.literal_key("step_id");
    w.string(event.element_id);
    w.literal_key("step_index");
    w.integer(step_index);
    w.literal_key("element_id");
    w.string(event.element_id);
    w.literal_key("title");
    w.null();
    w.literal_key("category");
    w.string(event.category);
    w.literal_key("timestamp");
    w.string(event.timestamp);
    w.literal_key("kind");
    w.string(event.kind);
    w.end_object();
    w.end_object();
}

// The records of one run written by JsonWriter, to check the others against.
const std::string& expected_records() {
    static const std::string text = [] {
        const BenchEvent event;
        velk::json::JsonWriter w;
        for (int i = 0; i < records_per_run; ++i)
            write_event(w, event, i);
        std::string out;
        {
            velk::json::CompactText t(out);
            for (int i = 0; i < records_per_run; ++i)
                write_event(t, event, i);
        }
        if (out != w.text()) {
            std::fprintf(stderr, "CompactText writes the records differently\n");
            std::abort();
        }
        return w.take();
    }();
    return text;
}

void BM_JsonWriterRecord(benchmark::State& state) {
    const BenchEvent event;
    std::string out;
    out.reserve(expected_records().size());
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < records_per_run; ++i) {
            velk::json::JsonWriter w;
            w.reserve(record_room);
            write_event(w, event, i);
            out += w.text();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * records_per_run);
}

void BM_JsonWriterRecordsInOne(benchmark::State& state) {
    const BenchEvent event;
    const std::size_t room = expected_records().size();
    for (auto _ : state) {
        velk::json::JsonWriter w;
        w.reserve(room);
        for (int i = 0; i < records_per_run; ++i)
            write_event(w, event, i);
        benchmark::DoNotOptimize(w.text().data());
    }
    state.SetItemsProcessed(state.iterations() * records_per_run);
}

void BM_CompactTextRecord(benchmark::State& state) {
    const BenchEvent event;
    std::string out;
    out.reserve(expected_records().size());
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < records_per_run; ++i) {
            velk::json::CompactText t(out);
            write_event(t, event, i);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * records_per_run);
}

BENCHMARK(BM_ReadVelk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyVelk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactVelk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactValuePretty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValuePretty)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_JsonWriterRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonWriterRecordsInOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactTextRecord)->Unit(benchmark::kMicrosecond);
} // namespace
