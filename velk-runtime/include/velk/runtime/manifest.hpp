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

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// The fields of an entry, in the order the file and the array form give them.
inline constexpr std::size_t manifest_field_count = 5;

namespace detail {

// Where the JSON text of each field value of one entry stands in a text,
// as offsets [begin, end). Manifests are read only up to 1 GiB.
struct ManifestFieldSpans {
    std::array<std::uint32_t, manifest_field_count> begin{};
    std::array<std::uint32_t, manifest_field_count> end{};
};

} // namespace detail

// One entry as JSON text: each field's value as manifest_to_json() writes
// it, a string literal with its quotes ("file" may also be null).
struct ManifestEntryJson {
    std::string_view run_id;
    std::string_view started_at;
    std::string_view status;
    std::string_view flow_id;
    std::string_view file;
};

// The entries of a manifest as JSON text, in file order, with the text they
// refer to: entries passed on as JSON need no decoding and encoding again.
class ManifestJson {
public:
    ManifestJson() = default;
    // Entries whose field values stand in `text` where `fields` says.
    ManifestJson(std::string text, std::vector<detail::ManifestFieldSpans> fields) noexcept
        : text_(std::move(text)), fields_(std::move(fields)) {}

    [[nodiscard]] std::size_t size() const noexcept { return fields_.size(); }
    [[nodiscard]] bool empty() const noexcept { return fields_.empty(); }
    // Entry `i`, i < size(); the views live as long as this object.
    [[nodiscard]] ManifestEntryJson operator[](std::size_t i) const noexcept {
        const detail::ManifestFieldSpans& f = fields_[i];
        const auto at = [&](std::size_t k) {
            return std::string_view(text_).substr(f.begin[k], f.end[k] - f.begin[k]);
        };
        return {at(0), at(1), at(2), at(3), at(4)};
    }
    // The bytes of all field values together.
    [[nodiscard]] std::size_t value_bytes() const noexcept {
        std::size_t bytes = 0;
        for (const detail::ManifestFieldSpans& f : fields_) {
            for (std::size_t k = 0; k < manifest_field_count; ++k) {
                bytes += f.end[k] - f.begin[k];
            }
        }
        return bytes;
    }

private:
    std::string text_;
    std::vector<detail::ManifestFieldSpans> fields_;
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

// parse_manifest() giving each entry as JSON text (the same entries, the same
// failures), for a text of less than 4 GiB. A text laid out as
// manifest_to_json() writes it is taken as it stands, without decoding a
// field.
[[nodiscard]] json::JsonResult<ManifestJson> parse_manifest_json(std::string text);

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
// no manifest file. Creates nothing. The file is read beneath the runs
// directory with the trace reader's cap (runs_file_cap, trace.hpp), so a
// link out of it, a FIFO or an oversized file is refused at once. Failures:
// "manifest.json lesen: {}" (also "manifest.json lesen: Pfad liegt außerhalb
// des Flow-Verzeichnisses: {} (erlaubt: {})"), "manifest.json parse: {}".
[[nodiscard]] std::expected<std::vector<ManifestEntry>, std::string>
read_manifest(const std::filesystem::path& runs_dir);

// read_manifest() giving each entry as JSON text (parse_manifest_json); the
// same failures.
[[nodiscard]] std::expected<ManifestJson, std::string>
read_manifest_json(const std::filesystem::path& runs_dir);

} // namespace velk
