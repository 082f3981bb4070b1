// One element with its modifier lines and its nested lines: the statement's
// head line, then label, description, when and fault (each two deeper), then
// the lines the statement owns (block children, connect fields, rule lines).
//
// Elements without a statement form become one comment line that the reader
// skips, without modifier lines: get elements, builtin steps without a step
// form, and groups none of whose children has a statement (the reader
// refuses an empty group, so such a group is one comment line as a whole).

#include "choice_options.hpp"
#include "dsl_writer/writer_parts.hpp"
#include "velk/base/text/number_text.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

namespace dsl {

namespace {

const std::vector<Element>& items_of(const ElementList& list) {
    static const std::vector<Element> none;
    return list ? *list : none;
}

bool any_statement(const std::vector<Element>& elements);

} // namespace

bool has_statement(const Element& element) {
    if (std::holds_alternative<kind::Get>(element.kind))
        return false;
    if (std::holds_alternative<kind::Step>(element.kind))
        return element.dsl_form.has_value();
    if (const auto* group = std::get_if<kind::Group>(&element.kind))
        return any_statement(group->body.elements);
    return true;
}

namespace {

bool any_statement(const std::vector<Element>& elements) {
    return std::any_of(elements.begin(), elements.end(), has_statement);
}

// "// [unserializable: <what>]" on one line: line feeds, carriage returns
// and tabs in the names become blanks (a tab anywhere makes the reader
// refuse the whole text).
void write_comment_line(const Element& element, std::size_t indent, std::string& out) {
    std::string what;
    if (const auto* get = std::get_if<kind::Get>(&element.kind)) {
        what = "get " + get->key;
    } else if (const auto* group = std::get_if<kind::Group>(&element.kind)) {
        what = "group " + group->body.id;
    } else {
        what = element.id;
    }
    std::replace_if(
        what.begin(), what.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    append_indent(out, indent);
    out += "// [unserializable: ";
    out += what;
    out += "]\n";
}

void append_options(std::string& out, std::string_view word,
                    const std::vector<ChoiceOption>& options) {
    out += ' ';
    out += word;
    out += " [";
    bool first = true;
    for (const ChoiceOption& option : options) {
        if (!first)
            out += ", ";
        first = false;
        out += write_choice_option(option);
    }
    out += ']';
}

void append_input(std::string& out, const AwaitInput& input) {
    if (const auto* reference = std::get_if<await_input::Ref>(&input)) {
        if (std::holds_alternative<ref_source::File>(reference->source)) {
            out += " ref file";
        } else if (std::holds_alternative<ref_source::Dir>(reference->source)) {
            out += " ref dir";
        } else {
            out += " ref list:";
            out += std::get<ref_source::List>(reference->source).from;
        }
    } else if (const auto* select = std::get_if<await_input::Select>(&input)) {
        append_options(out, "select", select->options);
    } else if (const auto* multi = std::get_if<await_input::MultiSelect>(&input)) {
        append_options(out, "multiselect", multi->options);
    }
}

// The statement's first line, without indentation and line feed.
struct HeadWriter {
    std::string& out;
    const Element& element;

    void operator()(const kind::Get&) const {} // written as a comment line
    void operator()(const kind::Set& set) const {
        out += "set ";
        out += set.key;
        const VelkRef* reference = set.value.as_ref();
        if (reference != nullptr && !set.append) {
            out += " ref ";
            append_quoted(out, reference->uri);
            if (reference->label) {
                out += ' ';
                append_quoted(out, *reference->label);
            }
            return;
        }
        out += set.append ? " += " : " = ";
        append_value_literal(out, set.value);
    }
    void operator()(const kind::Await& await) const {
        out += "await ";
        out += await.key;
        out += ' ';
        append_quoted(out, await.request);
        append_input(out, await.input);
    }
    void operator()(const kind::If& branch) const {
        out += "if ";
        append_condition(out, branch.condition);
        out += ':';
    }
    void operator()(const kind::ForEach& loop) const {
        out += "for-each ";
        out += loop.source_key;
        out += " as ";
        out += loop.item_key;
        out += ':';
    }
    void operator()(const kind::Step&) const { append_step_form_head(out, *element.dsl_form); }
    void operator()(const kind::Group& group) const {
        out += "group ";
        out += group.body.id;
        if (!group.body.title.empty() && group.body.title != group.body.id) {
            out += ' ';
            append_quoted(out, group.body.title);
        }
        out += ':';
    }
    void operator()(const kind::Connect& connect) const {
        append_connect_head(out, connect.effect);
    }
};

void append_modifiers(std::string& out, const Element& element, std::size_t indent) {
    const std::size_t inner = indent + 2;
    if (element.label) {
        append_indent(out, inner);
        out += "label ";
        append_quoted(out, *element.label);
        out += '\n';
    }
    if (!element.description.empty()) {
        append_indent(out, inner);
        out += "description ";
        append_quoted(out, element.description);
        out += '\n';
    }
    if (element.applicable_when) {
        append_indent(out, inner);
        out += "when ";
        append_condition(out, *element.applicable_when);
        out += '\n';
    }
    if (std::holds_alternative<fault::Skip>(element.fault)) {
        append_indent(out, inner);
        out += "fault skip\n";
    } else if (const auto* retry = std::get_if<fault::Retry>(&element.fault)) {
        append_indent(out, inner);
        out += "fault retry ";
        out += int_text(retry->count);
        out += '\n';
    }
}

void write_children(const std::vector<Element>& children, std::size_t indent, std::string& out) {
    for (const Element& child : children)
        write_element(child, indent, out);
}

// The lines a statement owns after its head and the modifier lines.
struct BodyWriter {
    std::string& out;
    const Element& element;
    std::size_t indent;

    void operator()(const kind::Get&) const {}
    void operator()(const kind::Set&) const {}
    void operator()(const kind::Await&) const {}
    void operator()(const kind::If& branch) const {
        write_children(items_of(branch.then_branch), indent + 2, out);
        const std::vector<Element>& otherwise = items_of(branch.else_branch);
        // An "else:" with nothing the reader keeps under it would be left to
        // the enclosing block, which refuses it: then only the comment lines.
        if (any_statement(otherwise)) {
            append_indent(out, indent);
            out += "else:\n";
        }
        write_children(otherwise, indent + 2, out);
    }
    void operator()(const kind::ForEach& loop) const {
        write_children(items_of(loop.body), indent + 2, out);
    }
    void operator()(const kind::Step&) const {
        append_step_form_body(out, *element.dsl_form, indent);
    }
    void operator()(const kind::Group& group) const {
        write_children(group.body.elements, indent + 2, out);
    }
    void operator()(const kind::Connect& connect) const {
        append_connect_body(out, connect.effect, indent);
    }
};

} // namespace

} // namespace dsl

void write_element(const Element& element, std::size_t indent, std::string& out) {
    if (!dsl::has_statement(element)) {
        dsl::write_comment_line(element, indent, out);
        return;
    }
    dsl::append_indent(out, indent);
    std::visit(dsl::HeadWriter{out, element}, element.kind);
    out += '\n';
    dsl::append_modifiers(out, element, indent);
    std::visit(dsl::BodyWriter{out, element, indent}, element.kind);
}

} // namespace velk
