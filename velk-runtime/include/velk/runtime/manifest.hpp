#pragma once

// The run manifest: "manifest.json" in a runs directory, one entry per
// recorded run in the order the runs were first recorded.
//
// File: a pretty-printed JSON array of objects with the keys "run_id",
// "started_at", "status", "flow_id", "file" ("file" null when absent).
//
// update_manifest() holds the runs directory's lock (run_locks.hpp) from the
// read to the write and replaces the file atomically, so concurrent updates
// lose no entry and read_manifest() (which takes no lock) sees the whole old
// or the whole new list. A manifest that cannot be read or parsed is never
// overwritten.

#include "velk/base/json/json_reader.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

inline constexpr std::string_view manifest_file_name = "manifest.json";

struct ManifestEntry {
    std::string run_id;
    std::string started_at;
    std::string status;
    std::string flow_id;
    // The trace file's name inside the runs directory.
    std::optional<std::string> file;

    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// The "file" of a run's entry from the path write_trace() gave: its final
// component when that is valid UTF-8, else none.
[[nodiscard]] std::optional<std::string> manifest_file_of(const std::filesystem::path& trace_path);

// The file text of a manifest holding `entries`.
[[nodiscard]] std::string manifest_to_json(std::span<const ManifestEntry> entries);

// Reads a manifest text: an array whose items are objects with the five keys
// in any order (other keys skipped, a repeated key refused, "file" optional)
// or arrays of four or five values in field order.
[[nodiscard]] json::JsonResult<std::vector<ManifestEntry>> parse_manifest(std::string_view text);

// Inserts `entry` into the manifest of `runs_dir` (created with its parents
// when missing): it replaces the first entry with the same run id (byte for
// byte) in place, or is appended. Failures, the file left as it was:
//   "runs/-Verzeichnis: {}"           the directory cannot be created
//   "manifest.json lesen: {}"         the file exists but cannot be read as
//                                     UTF-8 (only a missing file counts as
//                                     an empty manifest)
//   "manifest.json parse: {}"         the text is not a manifest
//   "manifest.json schreiben: {}"     the new file cannot be written (also when
//                                     the directory's lock cannot be taken)
[[nodiscard]] std::expected<void, std::string>
update_manifest(const std::filesystem::path& runs_dir, ManifestEntry entry);

// The entries of the manifest of `runs_dir` in file order; none when there is
// no manifest file. Creates nothing. Failures: "manifest.json lesen: {}",
// "manifest.json parse: {}".
[[nodiscard]] std::expected<std::vector<ManifestEntry>, std::string>
read_manifest(const std::filesystem::path& runs_dir);

} // namespace velk
