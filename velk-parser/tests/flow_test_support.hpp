#pragma once

// Helpers of the flow-file reader tests: flow texts with the fixed head,
// the index of a LoadError, fixture files, and a one-line form of results
// that tables can compare.

#include "dsl_test_support.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/load_error.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::test {

// The header and schema version line (items 0 and 1, lines 1 and 2) followed
// by `body`: the body's first line is line 3 and item 2.
inline std::string flow_with(std::string_view body) {
    return "flow demo 1\n  schemaVersion 1\n" + std::string(body);
}

// The index an error carries; 0 for InvalidJson.
inline std::uint64_t error_index(const LoadError& error) {
    if (const auto* e = error.get_if<LoadError::UnknownKind>())
        return e->index;
    if (const auto* e = error.get_if<LoadError::MissingField>())
        return e->index;
    if (const auto* e = error.get_if<LoadError::InvalidValue>())
        return e->index;
    return 0;
}

// The display text of the error, or a marker when the result is no error.
template <class T>
std::string error_text(const std::expected<T, LoadError>& result) {
    return result ? std::string("<no error>") : result.error().message();
}

// The two demo flows are the application's own files, kept once in the
// tree's demo-flows folder; every other fixture lies in tests/data.
inline std::string read_test_file(std::string_view name) {
    const bool demo = name == "hello-velk.velm" || name == "hello-velk-en.velm";
    const std::string dir = demo ? VELK_DEMO_FLOWS_DIR : VELK_TEST_DATA_DIR;
    std::ifstream in(dir + "/" + std::string(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The diagnostic text of the value at `path`, or "<absent>".
inline std::string at_path(const VelkValue& context, std::string_view path) {
    const VelkValue* value = get_path(context, path);
    return value != nullptr ? diagnostic_text(*value) : std::string("<absent>");
}

namespace outline_detail {

inline std::string options_text(const std::vector<ChoiceOption>& options) {
    std::string text = "[";
    for (std::size_t i = 0; i < options.size(); ++i) {
        text += (i > 0 ? ", " : "") + options[i].label + "=" + options[i].value;
    }
    return text + "]";
}

inline std::string input_text(const AwaitInput& input) {
    if (std::holds_alternative<await_input::Text>(input))
        return "text";
    if (const auto* select = std::get_if<await_input::Select>(&input))
        return "select " + options_text(select->options);
    if (const auto* multi = std::get_if<await_input::MultiSelect>(&input))
        return "multiselect " + options_text(multi->options);
    const RefSource& source = std::get<await_input::Ref>(input).source;
    if (std::holds_alternative<ref_source::File>(source))
        return "ref file";
    if (std::holds_alternative<ref_source::Dir>(source))
        return "ref dir";
    return "ref list:" + std::get<ref_source::List>(source).from;
}

inline std::string fault_text(const FaultPolicy& policy) {
    if (std::holds_alternative<fault::Skip>(policy))
        return "skip";
    if (const auto* retry = std::get_if<fault::Retry>(&policy))
        return "retry " + std::to_string(retry->count);
    return "strict";
}

inline void outline_list(const std::vector<Element>& elements, const std::string& indent,
                         std::string& out);

inline void outline_element(const Element& element, const std::string& indent, std::string& out) {
    out += indent + element.id + " |";
    const std::string deeper = indent + "  ";
    std::visit(
        [&](const auto& payload) {
            using Kind = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Kind, kind::Set>) {
                out += " set " + payload.key + (payload.append ? " += " : " = ") +
                       diagnostic_text(payload.value);
            } else if constexpr (std::is_same_v<Kind, kind::Await>) {
                out += " await " + payload.key + " \"" + payload.request + "\" " +
                       input_text(payload.input);
            } else if constexpr (std::is_same_v<Kind, kind::If>) {
                out += " if " + describe(payload.condition);
            } else if constexpr (std::is_same_v<Kind, kind::ForEach>) {
                out += " for-each " + payload.source_key + " as " + payload.item_key;
            } else if constexpr (std::is_same_v<Kind, kind::Group>) {
                out += " group \"" + payload.body.title + "\"";
            } else if constexpr (std::is_same_v<Kind, kind::Step>) {
                out += " step " + element.title;
            } else if constexpr (std::is_same_v<Kind, kind::Connect>) {
                out += " connect " + std::string(effect_name(payload.effect));
            } else {
                out += " get " + payload.key;
            }
        },
        element.kind);
    if (element.label)
        out += " | label \"" + *element.label + "\"";
    if (!element.description.empty())
        out += " | description \"" + element.description + "\"";
    if (element.applicable_when)
        out += " | when " + describe(*element.applicable_when);
    if (!std::holds_alternative<fault::Strict>(element.fault))
        out += " | fault " + fault_text(element.fault);
    out += "\n";

    if (const auto* branch = std::get_if<kind::If>(&element.kind)) {
        if (branch->then_branch)
            outline_list(*branch->then_branch, deeper, out);
        if (branch->else_branch && !branch->else_branch->empty()) {
            out += indent + "else\n";
            outline_list(*branch->else_branch, deeper, out);
        }
    } else if (const auto* loop = std::get_if<kind::ForEach>(&element.kind)) {
        if (loop->body)
            outline_list(*loop->body, deeper, out);
    } else if (const auto* group = std::get_if<kind::Group>(&element.kind)) {
        outline_list(group->body.elements, deeper, out);
    }
}

inline void outline_list(const std::vector<Element>& elements, const std::string& indent,
                         std::string& out) {
    for (const Element& element : elements)
        outline_element(element, indent, out);
}

} // namespace outline_detail

// One line per element ("<id> | <kind and payload> | <modifiers>"), children
// indented by two blanks below their element: a readable form of a model to
// compare with an expected text.
inline std::string outline(const std::vector<Element>& elements) {
    std::string out;
    outline_detail::outline_list(elements, "", out);
    return out;
}

} // namespace velk::test
