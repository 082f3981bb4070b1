#pragma once

// What the reader makes of a text, as the tests compare it: the compact text
// of the value it reads, or "error: " and the error's text.

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_writer.hpp"

#include <string>
#include <string_view>

namespace velk::json::testing {

inline std::string json_outcome(std::string_view text) {
    auto value = parse_json(text);
    if (!value)
        return "error: " + value.error().text();
    return write_json(*value);
}

} // namespace velk::json::testing
