#pragma once

// Laying compact JSON text out again in the pretty layout, without reading it
// into a value: the trace file repeats in pretty form the contexts a run has
// already written compactly.

#include <cstddef>
#include <string>
#include <string_view>

namespace velk::json {

// Appends to `out` the text `compact` (one value without white space outside
// strings) as the pretty writer lays it out when `depth` arrays or objects
// are open around it. The text is not checked: anything else gives some text,
// closers beyond the value's own openers keep the indentation at `depth`, and
// nothing outside `compact` is read.
void append_reindented(std::string& out, std::string_view compact, std::size_t depth);

} // namespace velk::json
