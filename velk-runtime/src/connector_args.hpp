#pragma once

// What the connectors share: reading key arguments from the context with
// their messages, the encoding rule of the file connectors, the measured
// duration, and the small value operations that build summaries and results
// (their dictionaries are built with set_path of velk/core/value.hpp).
//
// Key arguments are dotted context paths (get_path). Only a String counts as a
// string and only an Array as an array; nothing is converted.

#include "velk/core/effect.hpp"
#include "velk/core/value.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

using ConnectorOutcome = std::expected<ConnectorResult, ConnectorError>;

[[nodiscard]] ConnectorError config_error(std::string message);
[[nodiscard]] ConnectorError io_error(std::string message);

// The value at `key`, or Config "Context-Key '{}' fehlt".
[[nodiscard]] std::expected<const VelkValue*, ConnectorError>
context_value(const VelkValue& context, std::string_view key);

// What a string argument stands for; it chooses the wording of the refusal
// of a value that is not a String.
enum class StringRole : std::uint8_t {
    Text,    // "Context-Key '{}' ist kein String"
    Path,    // "Context-Key '{}' ist kein String-Pfad"
    Url,     // "Context-Key '{}' ist keine String-URL"
    Body,    // "Context-Key '{}' ist kein String-Body"
    Content, // "Context-Key '{}' ist kein String (kein Auto-Stringify in v0.1)"
};

// The String at `key` (never null): Config "Context-Key '{}' fehlt" when
// absent, the role's wording when it holds another variant.
[[nodiscard]] std::expected<const std::string*, ConnectorError>
context_string(const VelkValue& context, std::string_view key, StringRole role);

// Arguments named after their role ("text", "params", "vector"):
//   "{label}-Key '{}' fehlt"
//   "{label}-Key '{}' ist kein String (got {})" / "... ist kein Array (got {})"
// with the value's diagnostic text.
[[nodiscard]] std::expected<const std::string*, ConnectorError>
labelled_string(const VelkValue& context, std::string_view label, std::string_view key);
[[nodiscard]] std::expected<const Array*, ConnectorError>
labelled_array(const VelkValue& context, std::string_view label, std::string_view key);

// The encoding literal of file_read and file_write: none, or "utf8" / "utf-8"
// in any ASCII letter case; else Config
// "Encoding '{}' nicht unterstützt (nur utf-8 in v0.1)" naming it as written.
[[nodiscard]] std::expected<void, ConnectorError>
check_encoding(const std::optional<std::string>& encoding);

// Whole milliseconds of a monotonic interval (whole seconds times 1000 plus
// nanoseconds divided by 1,000,000, the remainder dropped).
[[nodiscard]] std::uint64_t duration_ms(std::chrono::steady_clock::duration elapsed) noexcept;

// The items as 32-bit floats (Int and Double to the nearest float, ties to
// even); the first other item fails with Config
// "Query-Vektor-Element nicht numerisch: {}" (diagnostic text).
[[nodiscard]] std::expected<std::vector<float>, ConnectorError>
parse_query_vector(const Array& items);

// Each float widened exactly to a Double.
[[nodiscard]] Array floats_to_values(std::span<const float> values);

// Each key as the Int with the same 64 bits (2^63 and above turn negative).
[[nodiscard]] Array keys_to_values(std::span<const std::uint64_t> keys);

// The words of `text` between runs of Unicode white space, empty words
// left out.
[[nodiscard]] std::vector<std::string> split_args(std::string_view text);

// A text of more than 500 characters cut to its first 500 followed by "…";
// shorter texts unchanged. Used for summaries in call records.
[[nodiscard]] std::string preview_text(std::string_view text);

} // namespace velk
