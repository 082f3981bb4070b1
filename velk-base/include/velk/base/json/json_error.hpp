#pragma once

// JsonError: what reading a JSON text or record can fail with.
//
// The message names the first problem in document order ("trailing
// characters", "duplicate field `id`", "invalid type: integer `5`, expected a
// string", ...). Errors found in a text carry the position of that problem:
//
//   line    1-based; a line ends after each line feed.
//   column  byte column of the offending byte, 1-based, counted in bytes (not
//           characters) from the start of its line. A problem found at the end
//           of the input is placed just after the last byte: its column is the
//           byte length of the last line (0 for an empty text, or when the text
//           ends with a line feed).
//
// Errors found while reading a value held in memory (JsonReader over a
// JsonValue) have no position: line and column are 0 and the text is the
// message alone.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace velk::json {

struct JsonError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    [[nodiscard]] bool has_position() const noexcept { return line != 0; }

    // "{message} at line {line} column {column}", or the message alone when the
    // error has no position.
    [[nodiscard]] std::string text() const;

    bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

// An error at `index` bytes into `text`, `index` counting the bytes consumed
// up to and including the offending byte (so index 0 and index size() are the
// two ends of the text). Positions follow the rules above.
[[nodiscard]] JsonError json_error_at(std::string_view text, std::size_t index,
                                      std::string message);

} // namespace velk::json
