#pragma once

// Helpers of the tests of the JSON builtin step kinds: an element read
// straight through the kind dispatch from a JSON text, its error in display
// form, and a quick run of its step over a context written as JSON.

#include "json/json_flow_reader.hpp"
#include "velk/base/json/json_reader.hpp"
#include "velk/core/json_velk.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/load_error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace velk::steptest {

using jsonflow::Read;

inline json::JsonValue parsed(std::string_view text) {
    auto value = json::parse_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : json::JsonValue();
}

// The element of kind `kind` read from `text` (any JSON value) at `index`.
inline Read<Element> read_kind(std::string_view kind, std::string_view text,
                               std::uint64_t index = 4) {
    auto read = jsonflow::read_builtin_step_kind(parsed(text), kind, index);
    EXPECT_TRUE(read.has_value()) << kind << " is no builtin step kind";
    if (!read) {
        return std::unexpected(LoadError::unknown_kind(index, std::string(kind)));
    }
    return std::move(*read);
}

// The same with the kind taken from the object's "kind" member.
inline Read<Element> read_step(std::string_view text, std::uint64_t index = 4) {
    const json::JsonValue item = parsed(text);
    const json::JsonValue* kind = item.find("kind");
    const std::string* word = kind != nullptr ? kind->as_string() : nullptr;
    EXPECT_NE(word, nullptr) << text;
    return read_kind(word != nullptr ? *word : "", text, index);
}

inline std::string error_of(const Read<Element>& read) {
    return read ? std::string("<no error>") : read.error().message();
}

// The context `context_json` (a JSON object) after the element's step ran,
// as its diagnostic text at `key`, or the step's error text.
inline std::string run_at(const Element& element, std::string_view context_json,
                          std::string_view key) {
    const auto* step = std::get_if<kind::Step>(&element.kind);
    if (step == nullptr) {
        return "<no step>";
    }
    auto result = step->step.call(json::json_to_velk_value(parsed(context_json)));
    if (!result) {
        return result.error().message();
    }
    const VelkValue* value = get_path(*result, key);
    return value != nullptr ? diagnostic_text(*value) : std::string("<absent>");
}

// Reads the element of `text` and runs it; a read error gives its text.
inline std::string read_and_run(std::string_view text, std::string_view context_json,
                                std::string_view key) {
    const auto read = read_step(text);
    return read ? run_at(*read, context_json, key) : error_of(read);
}

template <class Form>
const Form* form_of(const Element& element) {
    return element.dsl_form ? std::get_if<Form>(&*element.dsl_form) : nullptr;
}

} // namespace velk::steptest
