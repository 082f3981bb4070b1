#pragma once

// Model equality for the writer's round-trip check: the first difference
// between the flow that was written and the flow read back, or none.

#include "velk/core/model.hpp"

#include <optional>
#include <string>

namespace velk::dsl {

// The first difference as "<where>: <what>", where is a path such as
// "element 3 (builtin.set.x) > then 0 (if)" and what names the field and
// both values. Doubles compare by value and sign, NaN equal to NaN; a null
// element list equals an empty one; an absent flow description equals an
// empty one; http_call methods compare without regard to ASCII letter case.
// Steps compare by id, title and step form: their callables are opaque.
std::optional<std::string> flow_difference(const FlowDocument& written,
                                           const FlowDocument& read_back);

} // namespace velk::dsl
