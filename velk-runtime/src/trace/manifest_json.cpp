// The text of the run manifest: writing and the strict reading.

#include "velk/base/json/json_record_table.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"
#include "velk/runtime/manifest.hpp"

#include <utility>

namespace velk {
namespace {

using json::FieldPresence;
using json::JsonReader;
using json::JsonResult;
using json::store;

constexpr auto entry_table = json::record_table<ManifestEntry>(
    "struct ManifestEntry",
    {
        {{"run_id"},
         [](JsonReader& r, ManifestEntry& e) { return store(e.run_id, r.read_string()); }},
        {{"started_at"},
         [](JsonReader& r, ManifestEntry& e) { return store(e.started_at, r.read_string()); }},
        {{"status"},
         [](JsonReader& r, ManifestEntry& e) { return store(e.status, r.read_string()); }},
        {{"flow_id"},
         [](JsonReader& r, ManifestEntry& e) { return store(e.flow_id, r.read_string()); }},
        {{"file", FieldPresence::Defaulted},
         [](JsonReader& r, ManifestEntry& e) { return store(e.file, r.read_optional_string()); }},
    });

} // namespace

std::optional<std::string> manifest_file_of(const std::filesystem::path& trace_path) {
    std::string name = trace_path.filename().native();
    if (name.empty() || !is_valid_utf8(name)) {
        return std::nullopt;
    }
    return name;
}

// The layout is JsonWriter's pretty one, written straight into one buffer of
// the right size: a manifest of many runs is rewritten on every run.
std::string manifest_to_json(std::span<const ManifestEntry> entries) {
    if (entries.empty()) {
        return "[]";
    }
    // Names, quotes, indentation and a little room for escapes.
    constexpr std::size_t per_entry = 128;
    std::size_t size = 2;
    for (const ManifestEntry& entry : entries) {
        size += per_entry + entry.run_id.size() + entry.started_at.size() + entry.status.size() +
                entry.flow_id.size() + (entry.file ? entry.file->size() : 0);
    }
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ManifestEntry& entry = entries[i];
        out += i == 0 ? "\n  {\n    \"run_id\": " : ",\n  {\n    \"run_id\": ";
        json::append_json_string(out, entry.run_id);
        out += ",\n    \"started_at\": ";
        json::append_json_string(out, entry.started_at);
        out += ",\n    \"status\": ";
        json::append_json_string(out, entry.status);
        out += ",\n    \"flow_id\": ";
        json::append_json_string(out, entry.flow_id);
        out += ",\n    \"file\": ";
        if (entry.file) {
            json::append_json_string(out, *entry.file);
        } else {
            out += "null";
        }
        out += "\n  }";
    }
    out += "\n]";
    return out;
}

JsonResult<std::vector<ManifestEntry>> parse_manifest(std::string_view text) {
    JsonReader in(text);
    std::vector<ManifestEntry> entries;
    auto read = in.read_array("a sequence", [&](JsonReader& r) -> JsonResult<void> {
        ManifestEntry entry;
        if (auto one = entry_table.read(r, entry); !one) {
            return one;
        }
        entries.push_back(std::move(entry));
        return {};
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    if (auto end = in.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return entries;
}

} // namespace velk
