#pragma once

// The reader of the flow language: text that begins with "flow <id> <version>".

#include "velk/core/condition.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/load_error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velk {

// One kept line of flow-language input: its content without line ending,
// comment and surrounding white space (never empty, a view into the input),
// its 1-based physical line number and the bytes of indentation removed.
struct DslLine {
    std::string_view text;
    std::uint64_t line_no = 0;
    std::uint64_t indent = 0;
};

// Reads a whole flow-language file into a flow with its milestones.
std::expected<FlowDocument, LoadError> parse_dsl(std::string_view text);

// A value literal of the flow language; errors carry `index`.
std::expected<VelkValue, LoadError> parse_value_literal(std::string_view text, std::uint64_t index);

// The text between the double quotes of a quoted text; `line_no` fills the message.
std::expected<std::string, LoadError> parse_quoted(std::string_view text, std::uint64_t line_no);

// A condition of the flow language; errors carry `index`.
std::expected<Condition, LoadError> parse_condition(std::string_view text, std::uint64_t index);

} // namespace velk
