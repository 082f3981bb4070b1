// Reading a large flow: the flow-language reader on a generated flow of
// 10,000 top-level elements of every statement kind (with modifier lines,
// nested bodies and milestones), and, for comparison, nlohmann::json::parse
// of the same flow written as a JSON document, indented and compact. All
// report bytes and elements per second.

#include "velk/parser/dsl_parser.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

using nlohmann::json;

// Times the flow reader and the JSON parser on the same generated content. make_element gives one
// element as a Piece in both forms, and documents() joins the pieces into one flow text and one
// JSON document, which it dumps indented and compact. That happens once, on the first call, and
// the benchmarks fetch their text before the timing loop, so generation stays out of the
// measurements. The two forms of an element have to be changed together, or the rates no longer
// describe the same flow.
constexpr std::size_t element_count = 10'000;
// A milestone goes in front of elements 0, 250, 500 and so on up to 9,750, which makes 40 of them.
// They come on top of element_count.
constexpr std::size_t milestone_every = 250;

// One element in both forms.
struct Piece {
    // Ends with a line break and contains no blank line; documents() puts the separating blank
    // line in front of it.
    std::string text;
    json object;
};

// The condition stays one plain string, so the JSON parser only scans it, while the flow reader
// has to take the same text apart. rule("a == 1", 2) gives {"condition": "a == 1", "value": 2};
// the number keeps its type, so 2 stays an integer and 0.5 a floating-point number.
json rule(const char* condition, json value) {
    return json{{"condition", condition}, {"value", std::move(value)}};
}

// The remainder of i by 20 picks the statement, so 10,000 elements hold 500 of each case, evenly
// mixed. The number in k{i} gives every element a key of its own. In the format strings {{ and }}
// produce one literal brace, and the leading blanks are part of the flow text: indented lines
// belong to the statement above them.
Piece make_element(std::size_t i) {
    const std::string k = fmt::format("k{}", i);
    switch (i % 20) {
    case 0:
        return {fmt::format("set {} = {}\n  label \"Wert {}\"\n", k, i, i),
                {{"kind", "set"}, {"key", k}, {"value", i}, {"label", fmt::format("Wert {}", i)}}};
    case 1:
        return {
            fmt::format("set {} = \"Hallo $name, Schritt {}\"\n", k, i),
            {{"kind", "set"}, {"key", k}, {"value", fmt::format("Hallo $name, Schritt {}", i)}}};
    case 2:
        // For i = 2 the text reads set k2 += {"n": 2, "tags": ["a", "b"], "ok": true}. In the JSON
        // form nlohmann takes a braced list for an object only if all its entries are pairs that
        // start with a string. So {"a", "b"} becomes an array, and the list of pairs around it an
        // object.
        return {
            fmt::format("set {} += {{\"n\": {}, \"tags\": [\"a\", \"b\"], \"ok\": true}}\n", k, i),
            {{"kind", "set"},
             {"key", k},
             {"append", true},
             {"value", {{"n", i}, {"tags", {"a", "b"}}, {"ok", true}}}}};
    case 3:
        return {fmt::format("set {} ref \"file:///docs/{}.pdf\" \"Dokument {}\"\n", k, i, i),
                {{"kind", "set"},
                 {"key", k},
                 {"value",
                  {{"$ref", fmt::format("file:///docs/{}.pdf", i)},
                   {"label", fmt::format("Dokument {}", i)}}}}};
    case 4:
        // Rot:red gives the label Rot and the value red. Grün has no part after a colon, so the
        // JSON form repeats the label as the value.
        return {fmt::format("await {} \"Welche Farbe für {}?\" select [Rot:red, Blau:blue, Grün]\n"
                            "  description \"Auswahl {}\"\n",
                            k, i, i),
                {{"kind", "await"},
                 {"key", k},
                 {"request", fmt::format("Welche Farbe für {}?", i)},
                 {"input", "select"},
                 {"options", json::array({{{"label", "Rot"}, {"value", "red"}},
                                          {{"label", "Blau"}, {"value", "blue"}},
                                          {{"label", "Grün"}, {"value", "Grün"}}})},
                 {"description", fmt::format("Auswahl {}", i)}}};
    case 5:
        return {fmt::format("await {} \"Extras?\" multiselect [Sahne, Streusel:sprinkles]\n", k),
                {{"kind", "await"},
                 {"key", k},
                 {"request", "Extras?"},
                 {"input", "multiselect"},
                 {"options", json::array({{{"label", "Sahne"}, {"value", "Sahne"}},
                                          {{"label", "Streusel"}, {"value", "sprinkles"}}})}}};
    case 6:
        // The when line applies to the whole statement although it stands above the body, so the
        // JSON form has it as applicable_when next to condition and not inside then.
        return {fmt::format("if and: [count >= {}, status == \"open\"]:\n"
                            "  when enabled == true\n"
                            "  set {} = \"ja\"\n"
                            "else:\n"
                            "  set {} = \"nein\"\n",
                            i, k, k),
                {{"kind", "if"},
                 {"condition",
                  {{"and", json::array({{{"key", "count"}, {"op", ">="}, {"value", i}},
                                        {{"key", "status"}, {"op", "=="}, {"value", "open"}}})}}},
                 {"applicable_when", {{"key", "enabled"}, {"op", "=="}, {"value", true}}},
                 {"then", json::array({{{"kind", "set"}, {"key", k}, {"value", "ja"}}})},
                 {"else", json::array({{{"kind", "set"}, {"key", k}, {"value", "nein"}}})}}};
    case 7:
        return {fmt::format("for-each items as item:\n  set {} += $item\n", k),
                {{"kind", "for-each"},
                 {"sourceKey", "items"},
                 {"itemKey", "item"},
                 {"body", json::array({{{"kind", "set"},
                                        {"key", k},
                                        {"append", true},
                                        {"value", {{"$ctx", "item"}}}}})}}};
    case 8:
        // For i = 8 this is the group g8 with the nested keys k8.a and k8.b. Only the group counts
        // towards element_count, not the two set lines in it.
        return {fmt::format("group g{} \"Gruppe {}\":\n  fault skip\n  set {}.a = 1\n"
                            "  set {}.b = [1, 2, 3]\n",
                            i, i, k, k),
                {{"kind", "group"},
                 {"id", fmt::format("g{}", i)},
                 {"title", fmt::format("Gruppe {}", i)},
                 {"fault", "skip"},
                 {"elements",
                  json::array({{{"kind", "set"}, {"key", k + ".a"}, {"value", 1}},
                               {{"kind", "set"}, {"key", k + ".b"}, {"value", {1, 2, 3}}}})}}};
    case 9:
        return {fmt::format("arithmetic total mul 1.5 -> {}\n", k),
                {{"kind", "arithmetic"},
                 {"op", "mul"},
                 {"left", {{"key", "total"}}},
                 {"right", {{"value", 1.5}}},
                 {"targetKey", k}}};
    case 10:
        return {fmt::format("aggregate-list items sum -> {}\n", k),
                {{"kind", "aggregate-list"},
                 {"sourceKey", "items"},
                 {"targetKey", k},
                 {"operation", {{"op", "sum"}}}}};
    case 11:
        return {fmt::format("compose-dict {}:\n  name as engine\n  version as version\n", k),
                {{"kind", "compose-dict"},
                 {"targetKey", k},
                 {"from", json::array({{{"key", "name"}, {"as", "engine"}},
                                       {{"key", "version"}, {"as", "version"}}})}}};
    case 12:
        return {fmt::format("compose-array {} a b c\n", k),
                {{"kind", "compose-array"}, {"targetKey", k}, {"keys", {"a", "b", "c"}}}};
    case 13:
        // The $ belongs to the flow syntax; the JSON form carries the bare name, here and in the
        // connect statements below.
        return {fmt::format("json_get $raw \"/data/items/0\" -> {}\n", k),
                {{"kind", "json_get"},
                 {"sourceKey", "raw"},
                 {"path", "/data/items/0"},
                 {"targetKey", k}}};
    case 14:
        return {fmt::format("weighted-score {}:\n  2 if a == 1\n  0.5 if b in [1, 2]\n", k),
                {{"kind", "weighted-score"},
                 {"targetKey", k},
                 {"items", json::array({rule("a == 1", 2), rule("b in [1, 2]", 0.5)})}}};
    case 15:
        return {fmt::format("priority-classify {} fallback \"normal\":\n"
                            "  priority 1 \"dringend\" if prio > 3\n"
                            "  priority 2 \"hoch\" if prio > 2\n",
                            k),
                {{"kind", "priority-classify"},
                 {"targetKey", k},
                 {"fallback", "normal"},
                 {"rules",
                  json::array({{{"priority", 1}, {"label", "dringend"}, {"condition", "prio > 3"}},
                               {{"priority", 2}, {"label", "hoch"}, {"condition", "prio > 2"}}})}}};
    case 16:
        // nlohmann's default object type keeps its keys sorted, so AT comes before DE in the
        // dumped JSON whatever the order in the initializer.
        return {fmt::format("mapping-by-key land -> {}:\n  \"DE\": \"Deutschland\"\n"
                            "  \"AT\": \"Österreich\"\n  fallback: null\n",
                            k),
                {{"kind", "mapping-by-key"},
                 {"sourceKey", "land"},
                 {"targetKey", k},
                 {"mappings", {{"DE", "Deutschland"}, {"AT", "Österreich"}}},
                 {"fallback", nullptr}}};
    case 17:
        // The quotes around gold are part of the condition, so the dumped JSON has to escape them
        // with backslashes, which the flow text does without.
        return {fmt::format("rules-to-tags {}:\n  \"urgent\" if prio > 3\n  \"vip\" if kunde == "
                            "\"gold\"\n",
                            k),
                {{"kind", "rules-to-tags"},
                 {"targetKey", k},
                 {"rules", json::array({{{"condition", "prio > 3"}, {"tag", "urgent"}},
                                        {{"condition", "kunde == \"gold\""}, {"tag", "vip"}}})}}};
    case 18:
        return {fmt::format("rules-to-objects {}:\n  {{\"a\": 1}} if x == 1\n", k),
                {{"kind", "rules-to-objects"},
                 {"targetKey", k},
                 {"rules", json::array({{{"condition", "x == 1"}, {"object", {{"a", 1}}}}})}}};
    default:
        // i % 20 is 19 here, so i / 20 counts the earlier rounds and its remainder by 3 rotates
        // the effects: i = 19 gives http_call, 39 llm_call, 59 db_query and 79 http_call again.
        switch ((i / 20) % 3) {
        case 0:
            return {fmt::format("connect http_call\n  label \"Abruf {}\"\n  url $service\n"
                                "  method \"POST\"\n  body $payload\n  -> {}\n",
                                i, k),
                    {{"kind", "connect"},
                     {"effect", "http_call"},
                     {"label", fmt::format("Abruf {}", i)},
                     {"url", "service"},
                     {"method", "POST"},
                     {"body", "payload"},
                     {"targetKey", k}}};
        case 1:
            return {fmt::format("connect llm_call\n  prompt $question\n  model \"llama3.2\"\n"
                                "  -> {}\n",
                                k),
                    {{"kind", "connect"},
                     {"effect", "llm_call"},
                     {"prompt", "question"},
                     {"model", "llama3.2"},
                     {"targetKey", k}}};
        default:
            return {fmt::format("connect db_query\n  db \"data/app.db\"\n"
                                "  sql \"SELECT name FROM users WHERE id = ?\"\n  params $ids\n"
                                "  -> {}\n",
                                k),
                    {{"kind", "connect"},
                     {"effect", "db_query"},
                     {"db", "data/app.db"},
                     {"sql", "SELECT name FROM users WHERE id = ?"},
                     {"params", "ids"},
                     {"targetKey", k}}};
        }
    }
}

// The same flow in three texts of different length. Bytes per second therefore depend on how wordy
// a form is; elements per second is the figure to compare across the forms.
struct Documents {
    std::string flow_text;
    std::string json_text;         // indented by two blanks, as flow files are kept
    std::string compact_json_text; // without any white space
};

// The static local is built on the first call and lives until the program ends, so the references
// the benchmarks take into it stay valid.
const Documents& documents() {
    static const Documents docs = [] {
        Documents d;
        // The header and the entry block have to stand before the first element; the exit block is
        // added after the last one.
        d.flow_text = "flow bench.large 1.0\n  description: \"Generated flow\"\n"
                      "  schemaVersion 1\n\nentry\n  count = 0\n  items = [1, 2, 3]\n";
        json elements = json::array();
        for (std::size_t i = 0; i < element_count; ++i) {
            // For i = 500 this adds m2 with the title Abschnitt 2. In the JSON form a milestone is
            // an entry of kind no-op, so that array ends up with 10,040 entries, while the reader
            // is expected to give 10,000 elements.
            if (i % milestone_every == 0) {
                const std::size_t m = i / milestone_every;
                d.flow_text += fmt::format("\nmilestone \"Abschnitt {}\" m{}\n", m, m);
                elements.push_back({{"kind", "no-op"},
                                    {"id", fmt::format("m{}", m)},
                                    {"title", fmt::format("Abschnitt {}", m)}});
            }
            Piece piece = make_element(i);
            // The piece before already ended its last line, so this line break makes a blank line
            // between two statements.
            d.flow_text += "\n" + piece.text;
            elements.push_back(std::move(piece.object));
        }
        d.flow_text += "\nexit\n  result\n";
        const json document{{"id", "bench.large"},
                            {"version", "1.0"},
                            {"description", "Generated flow"},
                            {"entry", {{"count", 0}, {"items", {1, 2, 3}}}},
                            {"exit", {"result"}},
                            {"elements", std::move(elements)}};
        d.json_text = document.dump(2);
        d.compact_json_text = document.dump();
        return d;
    }();
    return docs;
}

void BM_FlowLanguageReader(benchmark::State& state) {
    const std::string& text = documents().flow_text;
    {
        // One untimed run makes sure that the whole text is read before its speed is measured. The
        // count also catches a text that reads without an error but splits into other elements
        // than generated, for example when a statement is taken into the body above it. The inner
        // block frees this result before the timing starts.
        const auto check = velk::parse_dsl(text);
        if (!check || check->elements.size() != element_count) {
            state.SkipWithError(check ? "wrong element count" : check.error().message().c_str());
            // SkipWithError only marks the run as failed and does not leave the function, so the
            // return is needed to keep the rates below from being set.
            return;
        }
    }
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, inside the timed loop, so freeing the
        // flow counts as part of the reading time. The JSON loop below does the same.
        auto flow = velk::parse_dsl(text);
        benchmark::DoNotOptimize(flow);
    }
    // Both totals cover all iterations, and the library divides them by the elapsed time. The size
    // is in bytes, so a letter such as ü counts as two. Milestones and nested statements are not
    // in the element total.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * element_count));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

// Shared by the two JSON benchmarks. There is no trial run here: the text comes from dump(), and
// json::parse would throw on text that is not JSON.
void parse_json_text(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        json document = json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * element_count));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_NlohmannJsonParse(benchmark::State& state) {
    parse_json_text(state, documents().json_text);
}

// The content is that of the indented text, so the difference between the two results is the cost
// of reading past the white space.
void BM_NlohmannJsonParseCompact(benchmark::State& state) {
    parse_json_text(state, documents().compact_json_text);
}

// Benchmarks run in the order of registration unless told otherwise, so the reader comes first in
// the report and the two JSON forms follow.
BENCHMARK(BM_FlowLanguageReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJsonParseCompact)->Unit(benchmark::kMillisecond);

} // namespace
