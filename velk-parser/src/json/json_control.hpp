#pragma once

// The control kinds of a JSON flow: let, default, await, group, for-each and
// if, and the refused switch and repeat. The element reader dispatches to
// them; group, for-each and if read their children through it again.

#include "json/json_flow_reader.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::jsonflow {

// None when `kind` is no control kind; otherwise the element as its kind
// reader builds it (title and payload; a group also its id and description),
// before the members shared by all kinds are applied.
std::optional<Read<Element>> read_control_kind(const JsonValue& item, std::string_view kind,
                                               std::uint64_t index);

} // namespace velk::jsonflow
