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

std::string manifest_to_json(std::span<const ManifestEntry> entries) {
    json::JsonWriter w(json::JsonStyle::Pretty);
    w.begin_array();
    for (const ManifestEntry& entry : entries) {
        w.begin_object();
        w.key("run_id");
        w.string(entry.run_id);
        w.key("started_at");
        w.string(entry.started_at);
        w.key("status");
        w.string(entry.status);
        w.key("flow_id");
        w.string(entry.flow_id);
        w.key("file");
        if (entry.file) {
            w.string(*entry.file);
        } else {
            w.null();
        }
        w.end_object();
    }
    w.end_array();
    return w.take();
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
