#pragma once

// The one layout in which manifests are written, and finding it again in a
// text. A manifest of many runs is rewritten on every run and listed whole on
// request: when its text is laid out exactly as manifest_to_json() lays it
// out, an update copies the untouched entries' bytes as they stand and a
// listing passes their string literals on, instead of decoding and encoding
// every field again.

#include "velk/runtime/manifest.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::trace_detail {

// The text of a manifest without entries.
inline constexpr std::string_view manifest_empty = "[]";
// Around and between the entries of a manifest with entries.
inline constexpr std::string_view manifest_open = "[\n";
inline constexpr std::string_view manifest_between = ",\n";
inline constexpr std::string_view manifest_close = "\n]";
// Before each field's value, in field order, and after the last value.
inline constexpr std::string_view entry_field_heads[manifest_field_count] = {
    "  {\n    \"run_id\": ", ",\n    \"started_at\": ", ",\n    \"status\": ",
    ",\n    \"flow_id\": ",  ",\n    \"file\": ",
};
inline constexpr std::string_view entry_close = "\n  }";

// Appends `entry` in the layout, from its first indenting space to its
// closing brace, to `out`.
void append_manifest_entry(std::string& out, const ManifestEntry& entry);

// Where each entry's field values stand in `text` when the text is exactly
// what manifest_to_json() writes for some entries (so it reads as those
// entries, and writing them again gives the same bytes); none when it is
// laid out in any other way or is no manifest at all. Never fails otherwise:
// a caller that gets none reads the text with parse_manifest(), which names
// what is wrong.
[[nodiscard]] std::optional<std::vector<detail::ManifestFieldSpans>>
find_manifest_layout(std::string_view text);

// The value of a string literal that find_manifest_layout() found.
[[nodiscard]] std::string value_of_written_literal(std::string_view literal);

// The offsets in the text of the first and one past the last byte of an
// entry found by find_manifest_layout().
[[nodiscard]] constexpr std::size_t entry_begin(const detail::ManifestFieldSpans& fields) noexcept {
    return fields.begin[0] - entry_field_heads[0].size();
}
[[nodiscard]] constexpr std::size_t entry_end(const detail::ManifestFieldSpans& fields) noexcept {
    return fields.end[manifest_field_count - 1] + entry_close.size();
}

} // namespace velk::trace_detail
