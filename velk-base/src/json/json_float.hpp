#pragma once

#include <string>

namespace velk::json {

// Appends json_float_text(value) to `out` without building a separate text.
void append_json_float(std::string& out, double value);

} // namespace velk::json
