/*
 * Fills $name placeholders in a text with values from the context, in one pass from left to right.
 * Other text is copied byte for byte, and inserted values are not scanned again, so a "$" inside a
 * value stays as it is.
 */
#include "velk/core/template.hpp"

#include "velk/base/text/number_text.hpp"
#include "velk/base/text/text.hpp"

namespace velk {

namespace {

// ASCII only, and a dot ends the name: "$a.b" looks up "a" and then writes ".b".
bool is_name_scalar(char32_t c) noexcept {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
}

// An absent key, a null, an array and a dict write nothing, so the placeholder just disappears.
void append_placeholder_value(std::string& out, const VelkValue* value) {
    if (value == nullptr)
        return;
    if (const bool* b = value->as_bool()) {
        out += *b ? "true" : "false";
    } else if (const std::int64_t* i = value->as_int()) {
        out += int_text(*i);
    } else if (const double* d = value->as_double()) {
        out += plain_number_text(*d);
    } else if (const std::string* s = value->as_string()) {
        out += *s;
    }
}

} // namespace

std::string render_template(std::string_view template_text, const VelkValue& context) {
    std::string out;
    out.reserve(template_text.size());

    const Utf8Scalars scalars(template_text);
    auto it = scalars.begin();
    const auto end = scalars.end();
    while (it != end) {
        if (*it != U'$') {
            // The original bytes, so malformed sequences (decoded as U+FFFD) pass
            // through unchanged.
            out.append(template_text.substr(it.offset(), it.length()));
            ++it;
            continue;
        }
        ++it;
        const std::size_t name_start = it.offset();
        while (it != end && is_name_scalar(*it))
            ++it;
        const std::string_view name = template_text.substr(name_start, it.offset() - name_start);
        // A "$" without a name stays literal, also at the end of the text. In "$$x" the first is
        // kept and the second starts the placeholder x.
        if (name.empty()) {
            out += '$';
        } else {
            append_placeholder_value(out, get_path(context, name));
        }
        // The scalar that ended the name, if any, is handled by the next turn.
    }
    return out;
}

} // namespace velk
