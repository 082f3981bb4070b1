#pragma once

// The reader of the flow language: text that begins with "flow <id> <version>".

#include "velk/core/condition.hpp"
#include "velk/core/model.hpp"
#include "velk/core/value.hpp"
#include "velk/parser/element_handler.hpp"
#include "velk/parser/load_error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velk {

// Reads a whole flow-language file into a flow with its milestones.
std::expected<FlowDocument, LoadError> parse_dsl(std::string_view text);
// The same reading with each top-level element handed to `on_element` as soon
// as it is read: the document answered has no elements, but everything else
// (id, version, description, entry, exit, the milestones with their member
// positions, the loose positions). The errors are those of parse_dsl(text);
// the elements handed on before an error are the caller's to drop.
std::expected<FlowDocument, LoadError> parse_dsl(std::string_view text,
                                                 const ElementHandler& on_element);

// A value literal of the flow language; errors carry `index`.
std::expected<VelkValue, LoadError> parse_value_literal(std::string_view text, std::uint64_t index);

// The text between the double quotes of a quoted text; `line_no` fills the message.
std::expected<std::string, LoadError> parse_quoted(std::string_view text, std::uint64_t line_no);

// A condition of the flow language; errors carry `index`.
std::expected<Condition, LoadError> parse_condition(std::string_view text, std::uint64_t index);

} // namespace velk
