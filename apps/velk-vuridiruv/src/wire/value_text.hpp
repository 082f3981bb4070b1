#pragma once

// A value's compact JSON text (write_json(value_to_json(value)),
// renderings.hpp) through a CompactText: a run writes its context once per
// element, and this is the fast path for it. The first levels of nesting
// are walked by recursion; deeper ones go through ValueWriter, which never
// recurses.

#include "velk/base/json/compact_text.hpp"
#include "velk/core/value.hpp"

namespace velk::app {

// Writes `value` as the next value of `out`.
void write_value_text(json::CompactText& out, const VelkValue& value);

// context_json of `context` as the next value of `out`: the value of a Dict,
// {} for anything else.
void write_context_text(json::CompactText& out, const VelkValue& context);

} // namespace velk::app
