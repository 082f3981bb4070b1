#pragma once

// Helpers of the JSON flow reader tests: documents around element lists,
// parsed JSON values, and a one-line form of an element's shared members that
// tables can compare.

#include "dsl_test_support.hpp"
#include "flow_test_support.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/core/model.hpp"
#include "velk/parser/json_flow.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velk::test {

// A flow document with id "f", version "1" and the given text inside the
// brackets of "elements".
inline std::string json_flow_with(std::string_view elements) {
    return R"({"id": "f", "version": "1", "elements": [)" + std::string(elements) + "]}";
}

// The parsed value of a JSON text the test itself wrote.
inline json::JsonValue json_of(std::string_view text) {
    auto value = json::parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : json::JsonValue();
}

inline std::string keys_text(const std::vector<std::string>& keys) {
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += (i > 0 ? ", " : "") + keys[i];
    return text + "]";
}

// "{key!, ...}" with "!" for required rules, "-" when absent.
inline std::string schema_text(const BoxedOptional<ValidationSchema>& schema) {
    if (!schema)
        return "-";
    std::string text = "{";
    for (std::size_t i = 0; i < schema->fields.size(); ++i) {
        const FieldRule& rule = schema->fields[i];
        text += (i > 0 ? ", " : "") + rule.key + (rule.required ? "!" : "");
        if (rule.type)
            text += ":" + std::string(field_type_word(*rule.type));
    }
    return text + "}";
}

// The members that every kind shares, in one line:
// "id | title | description | reads [..] | writes [..] | entry {..} | exit {..}"
// followed by " | at (x, y)" and " | when ..." when present.
inline std::string shared_members(const Element& element) {
    std::string text = element.id + " | " + element.title + " | " + element.description +
                       " | reads " + keys_text(element.reads) + " | writes " +
                       keys_text(element.writes) + " | entry " + schema_text(element.entry) +
                       " | exit " + schema_text(element.exit);
    if (element.position) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, " | at (%g, %g)", element.position->first,
                      element.position->second);
        text += buffer;
    }
    if (element.applicable_when)
        text += " | when " + describe(*element.applicable_when);
    return text;
}

} // namespace velk::test
