// Reading a large JSON flow: read_json_flow (the whole road from text to the
// flow model with milestones) and parse_flow_text (the same without
// milestones) on a generated flow of 10,000 top-level elements of every
// control kind and several builtin step kinds, with nested bodies, contracts,
// conditions and milestone markers; and, on the same bytes, the strict JSON
// reader alone and nlohmann::json::parse alone. All report bytes and
// elements per second.

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/parser/json_flow.hpp"
#include "velk/parser/load_flow.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using velk::json::JsonStyle;
using velk::json::JsonWriter;

// The generator loop, the size check in flow_document and the rate in report all use this one
// number, so changing it here keeps them in step. With 20 kinds taking turns, 10,000 gives 500
// elements of each.
constexpr std::size_t element_count = 10'000;
// A marker goes in front of elements 0, 250, 500 and so on up to 9750, which makes 10,000 / 250 =
// 40 markers. They come on top of element_count and are not part of it.
constexpr std::size_t milestone_every = 250;

// Writes one key with its string value. The caller must have an object open, because a key has no
// place directly in an array or at the top of the document.
void text_member(JsonWriter& w, std::string_view key, std::string_view value) {
    w.key(key);
    w.string(value);
}

// {"op": op, "left": {"key": key}, "right": {"value": value}}
void comparison(JsonWriter& w, std::string_view op, std::string_view key, std::int64_t value) {
    // This writes one whole object, so the writer must stand where a value may go: inside an
    // array, as for the two comparisons of case 6, or right after a key, as for "condition" in
    // case 17. The left side names a key and the right side is a literal integer.
    w.begin_object();
    text_member(w, "op", op);
    w.key("left");
    w.begin_object();
    text_member(w, "key", key);
    w.end_object();
    w.key("right");
    w.begin_object();
    w.key("value");
    w.integer(value);
    w.end_object();
    w.end_object();
}

// The smallest element used for nested bodies: no id, no title, only a key and an integer. Like
// comparison it writes a complete object, so callers place it inside an open array. The value is
// signed because the else branch of case 6 passes a negative number.
void set_element(JsonWriter& w, const std::string& key, std::int64_t value) {
    w.begin_object();
    text_member(w, "kind", "set");
    text_member(w, "key", key);
    w.key("value");
    w.integer(value);
    w.end_object();
}

// One top-level element; `i` picks its kind.
void write_element(JsonWriter& w, std::size_t i) {
    // The index makes the key unique, so elements that write to k do not share a target. Nested
    // elements extend it with a suffix, such as k6.then and k6.else for element 6.
    const std::string k = fmt::format("k{}", i);
    // A signed copy of the index. Negating i itself would wrap around to a huge unsigned number,
    // while -n gives -6 for element 6.
    const auto n = static_cast<std::int64_t>(i);
    // The kinds follow each other in a fixed cycle, so the document is the same on every run and
    // results can be compared. Element 47, for example, has remainder 7 and becomes a for-each.
    // Each case has to close everything it opens, since the next element is written into the same
    // array.
    switch (i % 20) {
    case 0:
        w.begin_object();
        text_member(w, "kind", "set");
        text_member(w, "id", fmt::format("wert-{}", i));
        text_member(w, "title", fmt::format("Wert {} setzen", i));
        text_member(w, "key", k);
        w.key("value");
        w.integer(n);
        w.key("x");
        // In this case i is a multiple of 20, so i % 40 is 0 or 20 and x alternates between 0 and
        // 250. Dividing by 40 below gives both elements of such a pair the same y: elements 40 and
        // 60 both get y = 1, with x = 0 and x = 250.
        w.number(static_cast<double>(i % 40) * 12.5);
        w.key("y");
        w.integer(n / 40);
        w.end_object();
        return;
    case 1:
        w.begin_object();
        text_member(w, "kind", "set");
        text_member(w, "key", k);
        // Text with a $name reference and characters outside ASCII, which take several bytes each
        // in UTF-8. The description below adds quotes and a line break, which JSON only allows in
        // escaped form, so the readers also have to undo escapes.
        text_member(w, "value", fmt::format("Hallo $name, Schritt {} – äöü", i));
        text_member(w, "description", "Begrüßung mit \"Zitat\" und Zeilen\numbruch");
        w.end_object();
        return;
    case 2:
        w.begin_object();
        text_member(w, "kind", "set");
        // A fixed key instead of k: these elements all append to the same list. The value is a
        // nested object that mixes number, array, boolean and null. For element 22 the price is
        // 0.25 * 22 = 5.5.
        text_member(w, "key", "order.lines");
        text_member(w, "mode", "append");
        w.key("value");
        w.begin_object();
        w.key("n");
        w.integer(n);
        w.key("price");
        w.number(0.25 * static_cast<double>(i));
        w.key("tags");
        w.begin_array();
        w.string("a");
        w.string("b");
        w.end_array();
        w.key("ok");
        w.boolean(i % 4 == 0);
        w.key("note");
        w.null();
        w.end_object();
        w.end_object();
        return;
    case 3:
        w.begin_object();
        text_member(w, "kind", "await");
        text_member(w, "key", k);
        text_member(w, "request", fmt::format("Wie lautet Wert {}?", i));
        text_member(w, "type", "text");
        w.end_object();
        return;
    case 4:
        w.begin_object();
        text_member(w, "kind", "await");
        text_member(w, "key", k);
        text_member(w, "request", "Welche Farbe?");
        text_member(w, "type", "select");
        // Unlike the text question of case 3, a select question carries its choices with it, here
        // as an array of plain strings.
        w.key("options");
        w.begin_array();
        w.string("rot");
        w.string("grün");
        w.string("blau");
        w.end_array();
        w.end_object();
        return;
    case 5:
        w.begin_object();
        text_member(w, "kind", "await");
        text_member(w, "key", k);
        text_member(w, "request", "Welches Dokument?");
        text_member(w, "type", "ref");
        // The choices of this question are not listed in the element; it names a source for them
        // instead.
        text_member(w, "source", "list:docs");
        w.end_object();
        return;
    case 6:
        w.begin_object();
        text_member(w, "kind", "if");
        w.key("condition");
        w.begin_object();
        // The condition is a tree: the "and" node holds an array of comparisons, each of which is
        // an object of its own. For element 6 it reads count >= 6 and status != 0.
        text_member(w, "op", "and");
        w.key("conditions");
        w.begin_array();
        comparison(w, ">=", "count", n);
        comparison(w, "!=", "status", 0);
        w.end_array();
        w.end_object();
        w.key("then");
        w.begin_array();
        // The branches differ in length, two elements against one, and none of them counts as a
        // top-level element. For element 6 they set k6.then to 6, k6.also to 7 and k6.else to -6.
        set_element(w, k + ".then", n);
        set_element(w, k + ".also", n + 1);
        w.end_array();
        w.key("else");
        w.begin_array();
        set_element(w, k + ".else", -n);
        w.end_array();
        w.end_object();
        return;
    case 7:
        w.begin_object();
        text_member(w, "kind", "for-each");
        text_member(w, "sourceKey", "items");
        text_member(w, "itemKey", "item");
        w.key("body");
        w.begin_array();
        set_element(w, "last", n);
        w.end_array();
        w.end_object();
        return;
    case 8:
        w.begin_object();
        text_member(w, "kind", "group");
        text_member(w, "name", fmt::format("Gruppe {}", i));
        w.key("elements");
        w.begin_array();
        // Three nested elements under one group. They add bytes and parsing work, but the group
        // still counts as one element in the reported rate.
        set_element(w, k + ".a", 1);
        set_element(w, k + ".b", 2);
        set_element(w, k + ".c", 3);
        w.end_array();
        w.end_object();
        return;
    case 9:
        w.begin_object();
        text_member(w, "kind", "let");
        // Bindings are an object, not an array, so the names are the member keys. They are written
        // as z, a.b, m, which is not alphabetical, and one of them contains a dot.
        w.key("bindings");
        w.begin_object();
        w.key("z");
        w.integer(n);
        w.key("a.b");
        w.string("x");
        w.key("m");
        w.begin_array();
        w.integer(1);
        w.integer(2);
        w.end_array();
        w.end_object();
        w.end_object();
        return;
    case 10:
        w.begin_object();
        text_member(w, "kind", "default");
        text_member(w, "key", k);
        w.key("fallback");
        w.string("unbekannt");
        w.end_object();
        return;
    case 11:
        w.begin_object();
        text_member(w, "kind", "aggregate-list");
        text_member(w, "sourceKey", "items");
        text_member(w, "targetKey", k);
        w.key("operation");
        w.begin_object();
        // Here i % 40 is either 11 or 31, so the operation alternates: element 11 gets "sum",
        // element 31 gets "max", element 51 "sum" again.
        text_member(w, "op", i % 40 < 20 ? "sum" : "max");
        w.end_object();
        w.end_object();
        return;
    case 12:
        w.begin_object();
        text_member(w, "kind", "compose-dict");
        text_member(w, "targetKey", k);
        w.key("from");
        w.begin_array();
        // Each pass writes one object that pairs a source key with its new name, for example
        // "name" as "name_out". The std::string is needed because two char pointers cannot be
        // joined with +.
        for (const char* key : {"name", "version", "total"}) {
            w.begin_object();
            text_member(w, "key", key);
            text_member(w, "as", std::string(key) + "_out");
            w.end_object();
        }
        w.end_array();
        w.end_object();
        return;
    case 13:
        w.begin_object();
        text_member(w, "kind", "set");
        text_member(w, "key", k);
        w.key("value");
        w.boolean(true);
        // The condition hangs on an ordinary set element as an extra member, in the same tree form
        // as in case 6 but joined by "or". For element 13 it reads mode == 1 or level < 13.
        w.key("applicable_when");
        w.begin_object();
        text_member(w, "op", "or");
        w.key("conditions");
        w.begin_array();
        comparison(w, "==", "mode", 1);
        comparison(w, "<", "level", n);
        w.end_array();
        w.end_object();
        w.end_object();
        return;
    case 14:
        w.begin_object();
        text_member(w, "kind", "set");
        text_member(w, "key", k);
        w.key("value");
        w.number(1.5);
        // The contract of this element: an array of field descriptions, here a single required
        // number named count with a lower bound of 0.
        w.key("entry");
        w.begin_object();
        w.key("fields");
        w.begin_array();
        w.begin_object();
        text_member(w, "key", "count");
        w.key("required");
        w.boolean(true);
        text_member(w, "type", "number");
        w.key("min");
        w.integer(0);
        w.end_object();
        w.end_array();
        w.end_object();
        w.end_object();
        return;
    case 15:
        w.begin_object();
        text_member(w, "kind", "arithmetic");
        text_member(w, "op", "mul");
        // The two operands take different forms: the left one names a key, the right one is a
        // literal. For element 15 this is price times 15, with k15 as the target.
        w.key("left");
        w.begin_object();
        text_member(w, "key", "price");
        w.end_object();
        w.key("right");
        w.begin_object();
        w.key("value");
        w.integer(n);
        w.end_object();
        text_member(w, "targetKey", k);
        w.end_object();
        return;
    case 16:
        w.begin_object();
        text_member(w, "kind", "validate");
        text_member(w, "sourceKey", "amount");
        text_member(w, "resultKey", k + ".ok");
        text_member(w, "errorsKey", k + ".errors");
        w.key("rules");
        w.begin_array();
        // A rule has only an operator and a right side. What it is compared with is named once for
        // all rules, by sourceKey above.
        w.begin_object();
        text_member(w, "op", ">");
        w.key("right");
        w.begin_object();
        w.key("value");
        w.integer(0);
        w.end_object();
        text_member(w, "message", "muss positiv sein");
        w.end_object();
        w.end_array();
        w.end_object();
        return;
    case 17:
        w.begin_object();
        text_member(w, "kind", "rules-to-tags");
        text_member(w, "targetKey", k);
        w.key("rules");
        w.begin_array();
        // Both tags carry the same condition, so the two objects differ only in the tag. For
        // element 17 it is amount > 17.
        for (const char* tag : {"klein", "gross"}) {
            w.begin_object();
            w.key("condition");
            comparison(w, ">", "amount", n);
            text_member(w, "tag", tag);
            w.end_object();
        }
        w.end_array();
        w.end_object();
        return;
    case 18:
        w.begin_object();
        text_member(w, "kind", "set");
        text_member(w, "key", k);
        // An explicit null is written rather than leaving the member out, together with a single
        // source key, a list of further keys and a documentation entry.
        w.key("value");
        w.null();
        text_member(w, "sourceKey", "input.a");
        w.key("fromKeys");
        w.begin_array();
        w.string("input.b");
        w.string("input.c");
        w.end_array();
        w.key("docs");
        w.begin_array();
        w.begin_object();
        text_member(w, "uri", "https://example.org/handbuch");
        text_member(w, "label", "Handbuch");
        w.end_object();
        w.end_array();
        w.end_object();
        return;
    // Only remainder 19 arrives here, since 0 to 18 have cases of their own.
    default:
        w.begin_object();
        text_member(w, "kind", "await");
        text_member(w, "key", k);
        text_member(w, "request", "Freigeben?");
        text_member(w, "type", "approval");
        w.end_object();
        return;
    }
}

std::string make_flow_document() {
    JsonWriter w(JsonStyle::Pretty);
    w.begin_object();
    text_member(w, "id", "bench.json-flow");
    text_member(w, "version", "1.0.0");
    text_member(w, "description", "Generierter Flow für den Lese-Benchmark");
    w.key("elements");
    w.begin_array();
    for (std::size_t i = 0; i < element_count; ++i) {
        // The marker is written before the element with the same index, so a section starts with
        // that element. For i = 500 the marker is abschnitt-2, and numbering starts at 0.
        if (i % milestone_every == 0) {
            w.begin_object();
            text_member(w, "kind", "no-op");
            text_member(w, "id", fmt::format("abschnitt-{}", i / milestone_every));
            text_member(w, "title", fmt::format("Abschnitt {}", i / milestone_every));
            w.end_object();
        }
        write_element(w, i);
    }
    w.end_array();
    w.end_object();
    return w.take();
}

// The text is generated and checked on the first call and kept until the program ends, so the
// returned reference stays valid. The benchmarks call this before their timed loop, which keeps
// generation out of the measured time and gives all four the same bytes.
const std::string& flow_document() {
    static const std::string text = [] {
        std::string generated = make_flow_document();
        // Refuse to measure a document that does not read.
        if (auto flow = velk::read_json_flow(generated); !flow) {
            std::fprintf(stderr, "generated flow does not read: %s\n",
                         flow.error().message().c_str());
            std::abort();
        } else if (flow->elements.size() != element_count) {
            // The count must be exactly element_count although 40 markers were written too, so the
            // check also shows that markers do not end up among the elements.
            std::fprintf(stderr, "generated flow has %zu elements\n", flow->elements.size());
            std::abort();
        }
        return generated;
    }();
    return text;
}

// Must be called after the timed loop, when the iteration count is final. With kIsRate the library
// divides the counter by the elapsed time: 100 iterations make 1,000,000 elements, shown per
// second. Nested elements and markers are not counted, though their bytes are.
void report(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["elements_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * element_count), benchmark::Counter::kIsRate);
}

void BM_ReadJsonFlow(benchmark::State& state) {
    const std::string& text = flow_document();
    for (auto _ : state) {
        // The result lives inside the loop body, so freeing the flow model is timed along with
        // building it. DoNotOptimize keeps the compiler from dropping a result that nobody reads.
        auto flow = velk::read_json_flow(text);
        benchmark::DoNotOptimize(flow);
    }
    report(state, text);
}

void BM_ParseFlowTextJson(benchmark::State& state) {
    const std::string& text = flow_document();
    for (auto _ : state) {
        // Takes the same string as BM_ReadJsonFlow, so the two times can be set directly against
        // each other.
        auto flow = velk::parse_flow_text(text);
        benchmark::DoNotOptimize(flow);
    }
    report(state, text);
}

void BM_StrictJsonParse(benchmark::State& state) {
    const std::string& text = flow_document();
    for (auto _ : state) {
        // Stops at the JSON value and builds no flow. Comparing this time with BM_ReadJsonFlow
        // shows how much of the road lies beyond plain JSON reading.
        auto value = velk::json::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    report(state, text);
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = flow_document();
    for (auto _ : state) {
        // A yardstick from outside: parse builds the library's own tree, whose destruction is
        // timed as well. It reports malformed input by throwing, so there is no error result to
        // look at here.
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    report(state, text);
}

// The unit only changes how times are printed; the rates stay per second.
BENCHMARK(BM_ReadJsonFlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFlowTextJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to main, which has to be a global function, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
