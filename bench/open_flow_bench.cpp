// Opening a large flow: "open_flow" through the dispatcher (read, load, the
// view and its JSON answer) beside the bare reading and loading of the same
// file, on a generated flow of 10,000 top-level elements, once in the flow
// language (40 milestones) and once as JSON (40 milestone markers, positions
// and titles). The view should cost at most as much as the reading itself,
// so that opening stays within twice the bare load. Both report bytes and
// elements per second.

#include "scratch_dir.hpp"
#include "velk/app/app.hpp"
#include "velk/app/commands.hpp"
#include "velk/app/flow_files.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/parser/load_flow.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// Used by both generators and by report, so the two flows have the same number of top-level
// elements and their items per second can be compared.
constexpr std::size_t element_count = 10'000;
constexpr std::size_t milestone_every = 250;

// Returns one element as complete lines, each ending in a line break, with nested lines indented
// by two spaces. In the format strings a doubled brace stands for a single one, so case 1 yields
// an ordinary JSON object.
std::string dsl_element(std::size_t i) {
    const std::string k = fmt::format("k{}", i);
    // Ten forms in turn, so each occurs 1,000 times. Element 23 has remainder 3 and becomes an if
    // with both branches.
    switch (i % 10) {
    case 0:
        return fmt::format("set {} = {}\n  label \"Wert {}\"\n", k, i, i);
    case 1:
        return fmt::format("set {} = {{\"n\": {}, \"tags\": [\"a\", \"b\"], \"ok\": true}}\n", k,
                           i);
    case 2:
        return fmt::format("await {} \"Welche Farbe für {}?\" select [Rot:red, Blau:blue]\n"
                           "  description \"Auswahl {}\"\n",
                           k, i, i);
    case 3:
        // A nested condition: for element 3 it holds when count >= 3 and, in addition, status is
        // "open" or prio is above 2.
        return fmt::format("if and: [count >= {}, or: [status == \"open\", prio > 2]]:\n"
                           "  set {} = \"ja\"\n"
                           "else:\n"
                           "  set {} = \"nein\"\n",
                           i, k, k);
    case 4:
        return fmt::format("for-each items as item:\n  set {} += $item\n", k);
    case 5:
        return fmt::format("group g{} \"Gruppe {}\":\n  set {}.a = 1\n  set {}.b = [1, 2, 3]\n", i,
                           i, k, k);
    case 6:
        return fmt::format("arithmetic total mul 1.5 -> {}\n", k);
    case 7:
        return fmt::format("aggregate-list items count -> {}\n", k);
    case 8:
        return fmt::format("compose-dict {}:\n  name as engine\n  version as version\n", k);
    default:
        // The longest form, a connector step with indented settings and the target key on its last
        // line.
        return fmt::format("connect http_call\n  label \"Abruf {}\"\n  url $service\n"
                           "  method \"POST\"\n  body $payload\n  -> {}\n",
                           i, k);
    }
}

std::string dsl_flow() {
    std::string text = "flow bench.open 1.0.0\n  description: \"Zehntausend Schritte\"\n"
                       "  schemaVersion 1\n\n";
    for (std::size_t i = 0; i < element_count; ++i) {
        if (i % milestone_every == 0)
            text += fmt::format("milestone \"Abschnitt {}\" m{}\n\n", i / milestone_every, i);
        // Elements already end with a line break, so the one added after each leaves an empty line
        // between them.
        text += dsl_element(i);
        text += '\n';
    }
    // The exit block names k0 and k1, which elements 0 and 1 set.
    return text + "exit\n  k0\n  k1\n";
}

std::string json_element(std::size_t i) {
    const std::string k = fmt::format("k{}", i);
    // Members shared by all JSON elements, without a comma at either end, so each format string
    // supplies its own around them. The fractions are fixed text behind a whole number: element
    // 100 gets x = 3.25 (100 % 97 = 3) and y = 9.1 (100 % 13 = 9). Because this string is passed
    // as an argument, its content is not scanned for braces again.
    const std::string common = fmt::format(
        R"("id": "e{}", "x": {}.25, "y": {}.1, "description": "Schritt {}")", i, i % 97, i % 13, i);
    switch (i % 5) {
    case 0:
        return fmt::format(
            R"({{"kind": "set", {}, "key": "{}", "value": {{"b": {}, "a": [1.5]}}}})", common, k,
            i);
    case 1:
        return fmt::format(R"({{"kind": "await", {}, "key": "{}", "request": "Farbe?",)"
                           R"( "type": "select", "options": ["rot", "blau"]}})",
                           common, k);
    case 2:
        // Raw strings spare the escaping of quotes, but fmt still needs doubled braces. Element 2
        // compares count > 2 and status == "open", and has an empty else array.
        return fmt::format(
            R"({{"kind": "if", {}, "condition": {{"op": "and", "conditions": [)"
            R"({{"op": ">", "left": {{"key": "count"}}, "right": {{"value": {}}}}},)"
            R"({{"op": "==", "left": {{"key": "status"}}, "right": {{"value": "open"}}}}]}},)"
            R"( "then": [{{"kind": "set", "key": "{}", "value": "ja"}}], "else": []}})",
            common, i, k);
    case 3:
        return fmt::format(R"({{"kind": "set", {}, "key": "{}", "value": "Hallo",)"
                           R"( "entry": {{"fields": [{{"key": "name", "required": true,)"
                           R"( "type": "string", "min_len": 1}}]}}}})",
                           common, k);
    default:
        return fmt::format(R"({{"kind": "compose-dict", {}, "title": "Zusammenstellen",)"
                           R"( "targetKey": "{}", "from": [{{"key": "a", "as": "b"}}]}})",
                           common, k);
    }
}

std::string json_flow() {
    std::string text = R"({"id": "bench.open", "version": "1.0.0", "elements": [)"
                       "\n";
    for (std::size_t i = 0; i < element_count; ++i) {
        // The marker can always end in a comma, because an element with the same index follows it.
        if (i % milestone_every == 0)
            text += fmt::format(R"({{"kind": "no-op", "id": "m{}", "title": "Abschnitt {}"}},)"
                                "\n",
                                i, i / milestone_every);
        text += json_element(i);
        // JSON allows no comma after the last array entry. For i = 9999 the test 10,000 < 10,000
        // fails and only the line break is added.
        text += i + 1 < element_count ? ",\n" : "\n";
    }
    return text + "]}\n";
}

// App is constructed with an event sink; this one discards what it is given, so handling events
// adds next to nothing to the measured time.
class NoEvents : public velk::app::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// A home directory of its own holding the two flow files, removed at exit.
class BenchHome {
public:
    // Both files are written here, whichever benchmark asks first. The scratch directory also
    // serves as the home directory of the app environment, so the flow files lie inside that home.
    BenchHome() : scratch_("velk-open-bench") {
        env_.home = scratch_.path();
        write("flow.velm", dsl_flow());
        write("flow.json.velm", json_flow());
    }

    [[nodiscard]] const velk::app::AppEnv& env() const noexcept { return env_; }
    [[nodiscard]] std::filesystem::path file(std::string_view name) const {
        return scratch_.path() / name;
    }

private:
    void write(std::string_view name, const std::string& text) const {
        // Binary mode keeps line breaks as they are, so the file has exactly the bytes of the
        // text. The stream closes when the function returns, before any benchmark reads the file.
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out << text;
    }

    velk::bench::ScratchDir scratch_;
    velk::app::AppEnv env_;
};

// Built on first use and shared by all benchmarks, so the flows are generated once. Its destructor
// runs at normal program exit.
BenchHome& bench_home() {
    static BenchHome home;
    return home;
}

// Takes the size from the file itself, since the benchmarks know only its path. Markers and nested
// elements are not counted as items, but their bytes are.
void report(benchmark::State& state, const std::filesystem::path& file) {
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(element_count));
}

// The bare load: the file read as open_flow reads it, then the loader front
// that keeps milestones.
void read_and_load(benchmark::State& state, const char* name) {
    const BenchHome& home = bench_home();
    const auto file = home.file(name);
    for (auto _ : state) {
        // The file is read anew in each iteration, so disk or page cache access is part of the
        // measured time, as it is when a flow is opened.
        auto text = velk::app::read_flow_file(home.env(), file);
        if (!text) {
            // After SkipWithError the loop has to be left at once. Returning also skips report, so
            // a failed run shows no rates.
            state.SkipWithError(text.error().c_str());
            return;
        }
        // The loader receives only the text and not the file name, so it has to tell the two forms
        // apart by content.
        auto flow = velk::load_flow(*text);
        if (!flow) {
            state.SkipWithError(flow.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(flow->elements.data());
    }
    report(state, file);
}

void open_flow(benchmark::State& state, const char* name) {
    const BenchHome& home = bench_home();
    const auto file = home.file(name);
    // Declared before app and therefore destroyed after it, so the sink outlives the app that was
    // given a reference to it.
    NoEvents events;
    velk::app::App app(home.env(), events, std::string("VELK Reader"));
    app.build_menu();
    // The path goes through the JSON writer so that quotes or backslashes in it are escaped. The
    // arguments are built and parsed once, outside the timed loop.
    velk::json::JsonWriter args;
    args.begin_object();
    args.key("path");
    args.string(file.string());
    args.end_object();
    const auto call = velk::app::CallArgs::parse(args.text());
    for (auto _ : state) {
        auto answer = velk::app::dispatch_command(app, "open_flow", *call);
        // The answer has two layers: the outer one is empty when the command name is unknown, the
        // inner one holds either the JSON text or an error. The outer layer must be tested first,
        // because the inner one may only be looked at when it exists.
        if (!answer || !*answer) {
            state.SkipWithError(answer ? answer->error().c_str() : "open_flow not recognised");
            return;
        }
        benchmark::DoNotOptimize((*answer)->data());
    }
    report(state, file);
}

void BM_ReadAndLoadFlowLanguage(benchmark::State& state) {
    // The name must match one written by the BenchHome constructor, as in the other three
    // benchmarks.
    read_and_load(state, "flow.velm");
}
void BM_OpenFlowFlowLanguage(benchmark::State& state) {
    open_flow(state, "flow.velm");
}
void BM_ReadAndLoadJson(benchmark::State& state) {
    read_and_load(state, "flow.json.velm");
}
void BM_OpenFlowJson(benchmark::State& state) {
    open_flow(state, "flow.json.velm");
}

// Registered in pairs over the same file: if the bare load takes 40 ms, open_flow should stay at
// or below 80 ms.
BENCHMARK(BM_ReadAndLoadFlowLanguage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFlowFlowLanguage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndLoadJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFlowJson)->Unit(benchmark::kMillisecond);

} // namespace
