#pragma once

// What the JSON tests share: what the reader makes of a text, and values
// nested deeper than any text the reader accepts.

#include "velk/base/json/json_reader.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velk::json::testing {

// What the reader makes of `text`, as the tests compare it: the compact text
// of the value it reads, or "error: " and the error's text.
inline std::string json_outcome(std::string_view text) {
    auto value = parse_json(text);
    if (!value)
        return "error: " + value.error().text();
    return write_json(*value);
}

// `leaf` wrapped `depth` times, alternately in an array and in an object
// under the key "k" (the array innermost).
inline JsonValue nested_value(std::size_t depth, JsonValue leaf) {
    JsonValue value = std::move(leaf);
    for (std::size_t i = 0; i < depth; ++i) {
        if (i % 2 == 0) {
            JsonArray list;
            list.push_back(std::move(value));
            value = JsonValue::array(std::move(list));
        } else {
            JsonObject object;
            object.insert_or_assign("k", std::move(value));
            value = JsonValue::object(std::move(object));
        }
    }
    return value;
}

} // namespace velk::json::testing
