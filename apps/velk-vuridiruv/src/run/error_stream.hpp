#pragma once

// The process's error stream, where runs report what the page never learns
// (a trace that could not be written, a manifest that could not be updated).

#include <string_view>

namespace velk::app {

// Writes `line` and a line feed to standard error in one write, so that lines
// of runs ending together do not interleave. Failures are ignored.
void report_error_line(std::string_view line) noexcept;

} // namespace velk::app
