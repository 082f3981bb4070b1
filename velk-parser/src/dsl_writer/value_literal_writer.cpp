// Value literals as the writer puts them: Strings and Templates at the top of
// a value between quotes as they stand (the reader takes that text verbatim),
// everything inside arrays, lists, dictionaries and the reference object form
// as JSON, which the reader reads with its JSON reader.

#include "dsl_writer/writer_parts.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/number_text.hpp"
#include "velk/parser/dsl_serializer.hpp"

#include <cmath>
#include <string>
#include <string_view>

namespace velk {

namespace dsl {

namespace {

// A JSON string with the double quote escaped as \u0022 rather than \": the
// reader's comment cut and its and:/or: list split count double quotes
// without knowing escapes, so a quote inside a string would put them out of
// step with the string's real end.
void append_json_text(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    json::append_json_string(out, text);
    if (text.find('"') == std::string_view::npos)
        return;
    std::string escaped;
    escaped.reserve(out.size() - start + 8);
    for (std::size_t pos = start; pos < out.size(); ++pos) {
        if (out[pos] == '\\' && pos + 1 < out.size()) {
            if (out[pos + 1] == '"') {
                escaped += "\\u0022";
            } else {
                escaped += '\\';
                escaped += out[pos + 1];
            }
            ++pos;
            continue;
        }
        escaped += out[pos];
    }
    out.resize(start);
    out += escaped;
}

// A value inside a JSON structure (and every non-text value at the top).
void append_nested(std::string& out, const VelkValue& value);

template <class Items>
void append_items(std::string& out, const Items& items) {
    out += '[';
    bool first = true;
    for (const VelkValue& item : items) {
        if (!first)
            out += ", ";
        first = false;
        append_nested(out, item);
    }
    out += ']';
}

// Entries in the Dict's own order, ascending by the bytes of the keys.
void append_dict(std::string& out, const Dict& dict) {
    out += '{';
    bool first = true;
    for (const DictEntry entry : dict) {
        if (!first)
            out += ", ";
        first = false;
        append_json_text(out, entry.key);
        out += ": ";
        append_nested(out, entry.value);
    }
    out += '}';
}

void append_reference(std::string& out, const VelkRef& reference) {
    out += "{\"$ref\": ";
    append_json_text(out, reference.uri);
    if (reference.label) {
        out += ", \"label\": ";
        append_json_text(out, *reference.label);
    }
    out += '}';
}

void append_nested(std::string& out, const VelkValue& value) {
    switch (value.kind()) {
    case ValueKind::Null:
        out += "null";
        return;
    case ValueKind::Bool:
        out += *value.as_bool() ? "true" : "false";
        return;
    case ValueKind::Int:
        out += int_text(*value.as_int());
        return;
    case ValueKind::Double:
        append_double_literal(out, *value.as_double());
        return;
    case ValueKind::String:
        append_json_text(out, *value.as_string());
        return;
    case ValueKind::Template:
        append_json_text(out, value.as_template()->text);
        return;
    case ValueKind::Array:
        append_items(out, *value.as_array());
        return;
    case ValueKind::List:
        append_items(out, *value.as_list());
        return;
    case ValueKind::Dict:
        append_dict(out, *value.as_dict());
        return;
    case ValueKind::Ref:
        append_reference(out, *value.as_ref());
        return;
    case ValueKind::CtxRef:
        out += '$';
        out += value.as_ctx_ref()->path;
        return;
    }
}

} // namespace

void append_double_literal(std::string& out, double value) {
    out += plain_number_text(value);
    // Whole doubles keep a fraction so that they read back as doubles.
    if (std::isfinite(value) && std::trunc(value) == value)
        out += ".0";
}

void append_value_literal(std::string& out, const VelkValue& value) {
    if (const std::string* text = value.as_string()) {
        append_quoted(out, *text);
    } else if (const Template* text = value.as_template()) {
        append_quoted(out, text->text);
    } else {
        append_nested(out, value);
    }
}

} // namespace dsl

std::string write_value_literal(const VelkValue& value) {
    std::string out;
    dsl::append_value_literal(out, value);
    return out;
}

} // namespace velk
