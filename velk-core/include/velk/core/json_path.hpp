#pragma once

// Picking one value out of a parsed JSON document, as the json_get step does.

#include "velk/base/json/json_value.hpp"
#include "velk/core/value.hpp"

#include <string_view>

namespace velk::json {

// Follows `path`, cut at every "." (the empty path is one empty segment), from
// the document's root. At an array a segment must be an index: an optional "+"
// and one or more ASCII digits, below the array's length (an index too large
// for 64 bits is too large). At an object a segment names a member exactly.
// Anything else finds nothing: nullptr.
[[nodiscard]] const JsonValue* json_path_get(const JsonValue& document,
                                             std::string_view path) noexcept;

// A node as a VelkValue: scalars as json_to_velk_value gives them, arrays and
// objects as a String holding their compact JSON text (members in name order).
[[nodiscard]] VelkValue json_leaf_value(const JsonValue& node);

} // namespace velk::json
