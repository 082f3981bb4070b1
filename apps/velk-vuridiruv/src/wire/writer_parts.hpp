#pragma once

// Small pieces shared by the wire/ writers of records.

#include "velk/base/json/json_writer.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velk::app::wire_parts {

// The text as a JSON string, or null for none. `Writer`: json::JsonWriter
// or json::CompactText, as below.
template <class Writer>
void optional_text(Writer& out, const std::optional<std::string>& text) {
    if (text)
        out.string(*text);
    else
        out.null();
}

// The texts as a JSON array of strings, in order.
template <class Writer>
void texts(Writer& out, const std::vector<std::string>& list) {
    out.begin_array();
    for (const std::string& text : list)
        out.string(text);
    out.end_array();
}

} // namespace velk::app::wire_parts
