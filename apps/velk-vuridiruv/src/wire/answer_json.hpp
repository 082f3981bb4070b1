#pragma once

// The JSON forms of the plain answers of commands: null, a text, an optional
// text, a bool. Records have their own wire/ files.

#include <optional>
#include <string>
#include <string_view>

namespace velk::app {

// "null": the answer of a body that produces no value.
[[nodiscard]] std::string null_answer();

// The text as a JSON string.
[[nodiscard]] std::string text_answer(std::string_view text);

// A JSON string, or null for none.
[[nodiscard]] std::string optional_text_answer(const std::optional<std::string>& text);

// "true" or "false".
[[nodiscard]] std::string bool_answer(bool value);

} // namespace velk::app
