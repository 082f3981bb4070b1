#pragma once

// How a run's trace file is found and read, shared by read_trace() and the
// aggregation (which reads the manifest once for all its runs).

#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velk::trace_detail {

// The trace file of `run_id`, given the first manifest entry of that run id
// (nullptr when the manifest has none or cannot be read): the entry's "file"
// when it is a plain file name and something of that name exists, else
// "{run_id}.velktrace". A run id that cannot be one plain file name has no
// fallback file.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
trace_path_for(const std::filesystem::path& runs_dir, const ManifestEntry* entry,
               std::string_view run_id);

// Reads and parses the trace file at `path` ("Trace-Datei lesen: {}",
// "Trace-Parse: {}").
[[nodiscard]] std::expected<VelkTrace, std::string>
read_trace_file(const std::expected<std::filesystem::path, std::error_code>& path);

} // namespace velk::trace_detail
