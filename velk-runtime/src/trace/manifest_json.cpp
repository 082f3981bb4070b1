// The text of the run manifest: writing and the strict reading.

#include "velk/base/json/json_writer.hpp"
#include "velk/base/text/text.hpp"
#include "velk/runtime/manifest.hpp"

#include <utility>

namespace velk {
namespace {

using json::FieldPresence;
using json::JsonField;
using json::JsonReader;
using json::JsonRecordShape;
using json::JsonResult;
using json::store;

constexpr JsonField entry_fields[] = {
    {"run_id"}, {"started_at"}, {"status"}, {"flow_id"}, {"file", FieldPresence::Defaulted},
};
constexpr JsonRecordShape entry_shape{"struct ManifestEntry", entry_fields};

JsonResult<void> read_entry(JsonReader& in, ManifestEntry& entry) {
    return in.read_record(entry_shape, [&](std::size_t field, JsonReader& r) -> JsonResult<void> {
        switch (field) {
        case 0:
            return store(entry.run_id, r.read_string());
        case 1:
            return store(entry.started_at, r.read_string());
        case 2:
            return store(entry.status, r.read_string());
        case 3:
            return store(entry.flow_id, r.read_string());
        default:
            return store(entry.file, r.read_optional_string());
        }
    });
}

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
        if (auto one = read_entry(r, entry); !one) {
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
