// Writing a large flow: serialize_dsl on a generated flow of 10,000 top-level
// elements of every statement kind (with modifier lines, nested bodies,
// milestones and literals of every variant), the round-trip check that the
// save and reorder commands run (write, read back, compare), and, for
// comparison, nlohmann::json::dump of the same flow as a JSON document,
// indented and compact. All report bytes written and elements per second.

#include "velk/parser/dsl_parser.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

using nlohmann::json;

// Times writing one generated flow from memory back to text. element_text supplies the statements,
// make_flow joins them and reads the result with parse_dsl, and flow() keeps that one document for
// all benchmarks. The serializer runs on it directly; for the comparison, flow_json first turns
// the same document into a JSON tree, and only dumping that tree is timed. The conversion
// functions cover what element_text generates, so a new statement there may need a new branch in
// element_json, step_json or value_json.
constexpr std::size_t element_count = 10'000;
// Milestones stand in front of elements 0, 250 and so on up to 9,750, 40 in all, and are not part
// of element_count.
constexpr std::size_t milestone_every = 250;

// ------------------------------------------------------------- the flow

std::string element_text(std::size_t i) {
    // The remainder of i by 16 picks the statement, so 10,000 elements hold 625 of each case. Only
    // flow text is made here; the JSON form is derived later from the document that was read. In
    // the format strings {{ and }} stand for one literal brace.
    const std::string k = fmt::format("k{}", i);
    switch (i % 16) {
    case 0:
        return fmt::format("set {} = {}\n  label \"Wert {}\"\n", k, i, i);
    case 1:
        // After C++ escaping the flow text holds a single backslash, as in C:\Daten, so the string
        // written back contains a character that string literals often treat specially.
        return fmt::format("set {} = \"Hallo $name, Schritt {} in C:\\Daten\"\n", k, i);
    case 2:
        return fmt::format("set {} += {{\"n\": {}, \"r\": 0.25, \"tags\": [\"a\", \"b\"], "
                           "\"ok\": true, \"none\": null}}\n",
                           k, i);
    case 3:
        return fmt::format("set {} ref \"file:///docs/{}.pdf\" \"Dokument {}\"\n", k, i, i);
    case 4:
        return fmt::format("await {} \"Welche Farbe für {}?\" select [Rot:red, Blau:blue, Grün]\n"
                           "  description \"Auswahl {}\"\n",
                           k, i, i);
    case 5:
        // An or inside an and, with a list as right-hand side, makes the condition code recurse.
        // For i = 5 the condition reads and: [count >= 5, or: [status == "open", role in ["a",
        // "b"]]].
        return fmt::format("if and: [count >= {}, or: [status == \"open\", role in [\"a\", "
                           "\"b\"]]]:\n  when enabled == true\n  fault retry 2\n"
                           "  set {} = \"ja\"\nelse:\n  set {} = 1.5\n",
                           i, k, k);
    case 6:
        return fmt::format("for-each items as item:\n  set {} += $item\n", k);
    case 7:
        // For i = 7 the group h7 lies inside g7, so its set line is indented by four blanks and
        // the writer has to handle two levels of nesting.
        return fmt::format("group g{} \"Gruppe {}\":\n  fault skip\n  set {}.a = 1\n"
                           "  group h{}:\n    set {}.b = [1, 2, 3]\n",
                           i, i, k, i, k);
    case 8:
        return fmt::format("arithmetic total mul 1.5 -> {}\n", k);
    case 9:
        return fmt::format("aggregate-list items sum -> {}\n", k);
    case 10:
        return fmt::format("compose-dict {}:\n  name as engine\n  version as version\n", k);
    case 11:
        return fmt::format("weighted-score {}:\n  2 if a == 1\n  0.5 if b in [1, 2]\n", k);
    case 12:
        return fmt::format("priority-classify {} fallback \"normal\":\n"
                           "  priority 1 \"dringend\" if prio > 3\n"
                           "  priority 2 \"hoch\" if prio > 2\n",
                           k);
    case 13:
        return fmt::format("mapping-by-key land -> {}:\n  \"AT\": \"Österreich\"\n"
                           "  \"DE\": \"Deutschland\"\n  fallback: null\n",
                           k);
    case 14:
        return fmt::format("rules-to-tags {}:\n  \"urgent\" if prio > 3\n", k);
    default:
        return fmt::format("connect http_call\n  label \"Abruf {}\"\n  url $service\n"
                           "  method \"POST\"\n  body $payload\n  -> {}\n",
                           i, k);
    }
}

// Goes through the text form instead of building the document by hand, so the benchmarks write
// exactly what the reader produces, including the forms it records for step statements.
velk::FlowDocument make_flow() {
    std::string text = "flow bench.large 1.0\n  description: \"Generated flow\"\n"
                       "  schemaVersion 1\n\nentry\n  count = 0\n  items = [1, 2, 3]\n";
    for (std::size_t i = 0; i < element_count; ++i) {
        if (i % milestone_every == 0)
            text += fmt::format("\nmilestone \"Abschnitt {}\" m{}\n", i / milestone_every,
                                i / milestone_every);
        text += '\n';
        text += element_text(i);
    }
    text += "\nexit\n  result\n";
    auto flow = velk::parse_dsl(text);
    if (!flow) {
        fmt::print(stderr, "generated flow does not read: {}\n", flow.error().message());
        // The empty document has no elements, which is what BM_SerializeDsl tests for before it
        // starts timing.
        return {};
    }
    // *flow is not a local variable by name, so without std::move the whole document would be
    // copied.
    return std::move(*flow);
}

// ------------------------------------------------- the same flow as JSON

json value_json(const velk::VelkValue& value) {
    using velk::ValueKind;
    // Nested dictionaries and lists are converted by recursion. Templates, context references and
    // references have no JSON type of their own: a template becomes its plain text, the other two
    // an object with a $ctx or $ref member.
    switch (value.kind()) {
    case ValueKind::Null:
        return nullptr;
    case ValueKind::Bool:
        return *value.as_bool();
    case ValueKind::Int:
        return *value.as_int();
    case ValueKind::Double:
        return *value.as_double();
    case ValueKind::String:
        return *value.as_string();
    case ValueKind::Template:
        return value.as_template()->text;
    case ValueKind::CtxRef:
        return json{{"$ctx", value.as_ctx_ref()->path}};
    case ValueKind::Ref: {
        json object{{"$ref", value.as_ref()->uri}};
        if (value.as_ref()->label)
            object["label"] = *value.as_ref()->label;
        return object;
    }
    case ValueKind::Dict: {
        // Starts as an explicit object because a default json is null; an empty dictionary would
        // otherwise come out as null instead of {}. The lists below start with json::array() for
        // the same reason.
        json object = json::object();
        for (const velk::DictEntry entry : *value.as_dict())
            object[entry.key] = value_json(entry.value);
        return object;
    }
    case ValueKind::Array:
    case ValueKind::List: {
        json items = json::array();
        // The two sequence kinds are read through different accessors, but both become a plain
        // JSON array.
        const auto& source =
            value.is(ValueKind::Array) ? value.as_array()->items() : value.as_list()->items();
        for (const velk::VelkValue& item : source)
            items.push_back(value_json(item));
        return items;
    }
    }
    // Reached only if kind() gives none of the values listed above. The switch has no default, so
    // compilers that check enum switches can report a kind that was added later.
    return nullptr;
}

// An operand that is no key must be a literal, as the second line dereferences it untested. The
// member name tells the two apart: the left side of count >= 5 gives {"key": "count"}, the right
// side {"value": 5}.
json operand_json(const velk::Operand& operand) {
    if (const auto* key = operand.as_key())
        return json{{"key", key->path}};
    return json{{"value", value_json(*operand.as_literal())}};
}

// A comparison is a leaf; and and or nodes recurse into their conditions. The condition and: [a ==
// 1, b == 2] gives {"and": [...]} with two objects of left, op and right inside.
json condition_json(const velk::Condition& condition) {
    if (const auto* compare = std::get_if<velk::Compare>(&condition.node))
        return json{{"left", operand_json(compare->left)},
                    {"op", std::string(velk::compare_op_text(compare->op))},
                    {"right", operand_json(compare->right)}};
    // What is not a comparison is either And or Or. With any other alternative in the node,
    // std::get<velk::Or> would throw std::bad_variant_access.
    const bool all = std::holds_alternative<velk::And>(condition.node);
    const auto& items = all ? std::get<velk::And>(condition.node).conditions
                            : std::get<velk::Or>(condition.node).conditions;
    json list = json::array();
    for (const velk::Condition& item : items)
        list.push_back(condition_json(item));
    return json{{all ? "and" : "or", std::move(list)}};
}

// Declared ahead because of mutual recursion: element_json calls it for branches, loop bodies and
// groups, and it calls element_json for the entries.
json elements_json(const std::vector<velk::Element>& elements);

json step_json(const velk::DslStepForm& form) {
    namespace sf = velk::step_form;
    // The forms have different members, so the choice has to be made with if constexpr, which
    // compiles only the matching branch for each form. The lambda names json as its return type
    // because a braced list alone gives the compiler nothing to deduce.
    return std::visit(
        [](const auto& f) -> json {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, sf::Arithmetic>) {
                return {{"kind", "arithmetic"},
                        {"left", operand_json(f.left)},
                        {"right", operand_json(f.right)},
                        {"targetKey", f.target}};
            } else if constexpr (std::is_same_v<F, sf::AggregateList>) {
                return {
                    {"kind", "aggregate-list"}, {"sourceKey", f.source}, {"targetKey", f.target}};
            } else if constexpr (std::is_same_v<F, sf::ComposeDict>) {
                json from = json::array();
                for (const auto& field : f.fields)
                    from.push_back({{"key", field.from}, {"as", field.as}});
                return {{"kind", "compose-dict"}, {"targetKey", f.target}, {"from", from}};
            } else if constexpr (std::is_same_v<F, sf::WeightedScore>) {
                json items = json::array();
                for (const auto& item : f.items)
                    items.push_back(
                        {{"condition", condition_json(item.condition)}, {"weight", item.weight}});
                return {{"kind", "weighted-score"}, {"targetKey", f.target}, {"items", items}};
            } else if constexpr (std::is_same_v<F, sf::PriorityClassify>) {
                json rules = json::array();
                for (const auto& rule : f.rules)
                    rules.push_back({{"priority", rule.priority},
                                     {"label", rule.label},
                                     {"condition", condition_json(rule.condition)}});
                return {{"kind", "priority-classify"},
                        {"targetKey", f.target},
                        {"fallback", f.fallback},
                        {"rules", rules}};
            } else if constexpr (std::is_same_v<F, sf::MappingByKey>) {
                json mappings = json::object();
                for (const auto& [key, value] : f.mappings)
                    mappings[key] = value_json(value);
                // A fallback that is absent and one that is the null literal both come out as JSON
                // null.
                return {{"kind", "mapping-by-key"},
                        {"sourceKey", f.source},
                        {"targetKey", f.target},
                        {"mappings", mappings},
                        {"fallback", f.fallback ? value_json(*f.fallback) : json()}};
            } else if constexpr (std::is_same_v<F, sf::RulesToTags>) {
                json rules = json::array();
                for (const auto& rule : f.rules)
                    rules.push_back(
                        {{"condition", condition_json(rule.condition)}, {"tag", rule.tag}});
                return {{"kind", "rules-to-tags"}, {"targetKey", f.target}, {"rules", rules}};
            } else {
                // Takes the step forms without a branch above, so that the visitor compiles for
                // the whole variant. The seven step statements of element_text have their own
                // branches.
                return {{"kind", "step"}};
            }
        },
        form);
}

// Works in two stages: the visitor builds the object for the kind at hand, then the members that
// do not depend on the kind are added to it. Optional ones are left out when they are not set, so
// they add no bytes to the dump.
json element_json(const velk::Element& element) {
    json object = std::visit(
        [&](const auto& payload) -> json {
            using K = std::decay_t<decltype(payload)>;
            namespace kd = velk::kind;
            if constexpr (std::is_same_v<K, kd::Set>) {
                return {{"kind", "set"},
                        {"key", payload.key},
                        {"append", payload.append},
                        {"value", value_json(payload.value)}};
            } else if constexpr (std::is_same_v<K, kd::Await>) {
                json options = json::array();
                // Other input types have no options to list and leave the array empty.
                if (const auto* select = std::get_if<velk::await_input::Select>(&payload.input))
                    for (const auto& option : select->options)
                        options.push_back({{"label", option.label}, {"value", option.value}});
                return {{"kind", "await"},
                        {"key", payload.key},
                        {"request", payload.request},
                        {"options", options}};
            } else if constexpr (std::is_same_v<K, kd::If>) {
                // Both branches are dereferenced without a test, so an if element must carry a
                // list for each, even an empty one.
                return {{"kind", "if"},
                        {"condition", condition_json(payload.condition)},
                        {"then", elements_json(*payload.then_branch)},
                        {"else", elements_json(*payload.else_branch)}};
            } else if constexpr (std::is_same_v<K, kd::ForEach>) {
                return {{"kind", "for-each"},
                        {"sourceKey", payload.source_key},
                        {"itemKey", payload.item_key},
                        {"body", elements_json(*payload.body)}};
            } else if constexpr (std::is_same_v<K, kd::Group>) {
                return {{"kind", "group"},
                        {"title", payload.body.title},
                        {"elements", elements_json(payload.body.elements)}};
            } else if constexpr (std::is_same_v<K, kd::Step>) {
                // The form comes from the element and not from the visited payload, which is why
                // the lambda captures its surroundings. dsl_form has to be set for a step element.
                return step_json(*element.dsl_form);
            } else if constexpr (std::is_same_v<K, kd::Connect>) {
                // Holds because element_text generates no connect effect other than http_call; for
                // another one std::get would throw.
                const auto& call = std::get<velk::effect::HttpCall>(*payload.effect);
                return {{"kind", "connect"},
                        {"effect", "http_call"},
                        {"url", call.url},
                        {"method", call.method},
                        {"body", call.body.value_or("")},
                        {"targetKey", call.target}};
            } else {
                // Compiled for all kinds not named above, so each of them must have a key member.
                return {{"kind", "get"}, {"key", payload.key}};
            }
        },
        element.kind);
    object["id"] = element.id;
    if (element.label)
        object["label"] = *element.label;
    if (!element.description.empty())
        object["description"] = element.description;
    if (element.applicable_when)
        object["applicable_when"] = condition_json(*element.applicable_when);
    // fault skip becomes the string "skip", and fault retry 2 the object {"retry": 2}. With any
    // other fault setting the member is missing.
    if (std::holds_alternative<velk::fault::Skip>(element.fault))
        object["fault"] = "skip";
    else if (const auto* retry = std::get_if<velk::fault::Retry>(&element.fault))
        object["fault"] = {{"retry", retry->count}};
    return object;
}

json elements_json(const std::vector<velk::Element>& elements) {
    json list = json::array();
    for (const velk::Element& element : elements)
        list.push_back(element_json(element));
    return list;
}

// Puts the milestones back in line with the elements: the document keeps them in a separate list,
// while the JSON array has them as no-op entries, 10,040 entries in all for the generated flow.
json flow_json(const velk::FlowDocument& flow) {
    json elements = json::array();
    std::size_t next_milestone = 0;
    for (std::size_t i = 0; i < flow.elements.size(); ++i) {
        // members holds element indexes, and its first one tells where the milestone belongs: m0
        // goes before element 0, m1 before element 250. One pass is enough only if the milestones
        // are sorted by that index, and none may be empty, because front() needs an entry. The
        // size test must come first, since after the last milestone there is nothing left to
        // index.
        if (next_milestone < flow.milestones.size() &&
            flow.milestones[next_milestone].members.front() == i) {
            const velk::Milestone& milestone = flow.milestones[next_milestone++];
            elements.push_back(
                {{"kind", "no-op"}, {"id", milestone.id}, {"title", milestone.title}});
        }
        elements.push_back(element_json(flow.elements[i]));
    }
    json entry = json::object();
    for (const auto& [key, value] : flow.entry)
        entry[key] = value_json(value);
    // The exit list is written out here to match the exit block that make_flow generates; it is
    // not taken from the document.
    return {{"id", flow.id},
            {"version", flow.version},
            {"description", flow.description.value_or("")},
            {"entry", entry},
            {"exit", json::array({"result"})},
            {"elements", elements}};
}

// ------------------------------------------------------------ benchmarks

const velk::FlowDocument& flow() {
    // Generated and read on the first call only. The benchmarks make that call before their loops,
    // so inside a loop flow() costs no more than the check whether the static exists.
    static const velk::FlowDocument document = make_flow();
    return document;
}

// bytes is the size of one written text. Multiplying it by the iterations gives the total because
// the document does not change and the passes write the same text.
void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * element_count));
    state.counters["text_bytes"] = static_cast<double>(bytes);
}

void BM_SerializeDsl(benchmark::State& state) {
    // Catches the empty document that make_flow returns when reading failed, and at the same time
    // builds the flow outside the timing.
    if (flow().elements.size() != element_count) {
        state.SkipWithError("the generated flow did not read");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The string is created and freed in every pass, so allocation is part of the measured
        // time, as it is in the JSON loop.
        std::string text = velk::serialize_dsl(flow());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

void BM_SerializeDslChecked(benchmark::State& state) {
    // One untimed check on the same document. The loop below dereferences its result without
    // testing it and relies on this check having found no problem.
    if (auto problem = velk::dsl_round_trip_problem(flow())) {
        state.SkipWithError(problem->c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = velk::serialize_dsl_checked(flow());
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

void dump_json(benchmark::State& state, int indent) {
    // Converted before the loop, so the JSON figures cover only dumping a finished tree, whereas
    // serialize_dsl works from the flow document itself.
    const json document = flow_json(flow());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = document.dump(indent);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    report(state, bytes);
}

void BM_NlohmannJsonDump(benchmark::State& state) {
    dump_json(state, 2);
}

// A negative indent makes dump() leave out line breaks and blanks between the tokens; 0 would
// still break the lines.
void BM_NlohmannJsonDumpCompact(benchmark::State& state) {
    dump_json(state, -1);
}

// Registered in pairs, so the report shows the plain writer next to the checked one and the
// indented dump next to the compact one.
BENCHMARK(BM_SerializeDsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeDslChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJsonDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannJsonDumpCompact)->Unit(benchmark::kMillisecond);

} // namespace
