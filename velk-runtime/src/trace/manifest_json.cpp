// The text of the run manifest: writing and the strict reading.

#include "trace/manifest_layout.hpp"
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

// Writes manifest entries as JSON text in one fixed layout and reads such text back, either as
// entries or as a ManifestJson that pairs a text with the offsets of its field values. The table
// drives parse_manifest(), which parse_manifest_json() falls back on when find_manifest_layout()
// does not recognise the text. The file field alone is Defaulted and read as an optional string.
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

// Keeps just the last component: runs/a.velktrace gives a.velktrace. A path that ends in a slash
// has an empty file name and gives none, as does a name that is not UTF-8, since the JSON writer
// would replace its bad bytes and the result would name another file.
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
    // The opening and closing pieces around nothing would leave a blank line, which
    // find_manifest_layout() does not accept.
    if (entries.empty()) {
        return std::string(trace_detail::manifest_empty);
    }
    // Names, quotes, indentation and a little room for escapes.
    constexpr std::size_t per_entry = 128;
    std::size_t size = trace_detail::manifest_open.size() + trace_detail::manifest_close.size();
    for (const ManifestEntry& entry : entries) {
        // With a file name, the fixed text, quotes and separator of an entry take 101 bytes, which
        // leaves 27 of the 128 for escapes. More escapes than that only cost a reallocation.
        size += per_entry + entry.run_id.size() + entry.started_at.size() + entry.status.size() +
                entry.flow_id.size() + (entry.file ? entry.file->size() : 0);
    }
    std::string out;
    out.reserve(size);
    out += trace_detail::manifest_open;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) {
            out += trace_detail::manifest_between;
        }
        trace_detail::append_manifest_entry(out, entries[i]);
    }
    out += trace_detail::manifest_close;
    return out;
}

// The first entry that fails ends the reading, and the entries read before it are dropped. Entries
// with the same run_id are all kept, in text order.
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

// A text in another layout is read whole and its values written as the
// writer writes them, one after the other: never longer than the text.
JsonResult<ManifestJson> parse_manifest_json(std::string text) {
    if (auto fields = trace_detail::find_manifest_layout(text)) {
        // The spans are offsets, not pointers, so they still fit the text after it is moved.
        return ManifestJson(std::move(text), std::move(*fields));
    }
    auto entries = parse_manifest(text);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    std::string values;
    values.reserve(text.size());
    std::vector<detail::ManifestFieldSpans> fields(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const ManifestEntry& entry = (*entries)[i];
        // Appends one literal and records its range, end exclusive. With run_id r1 and an empty
        // started_at, the first literal takes 0 to 4 with its quotes and the second 4 to 6.
        const auto put = [&](std::size_t field, const std::string* value) {
            fields[i].begin[field] = static_cast<std::uint32_t>(values.size());
            if (value != nullptr) {
                json::append_json_string(values, *value);
            } else {
                values += "null";
            }
            fields[i].end[field] = static_cast<std::uint32_t>(values.size());
        };
        // These indexes must follow the order of entry_field_heads, as spans found in a written
        // text are numbered that way.
        put(0, &entry.run_id);
        put(1, &entry.started_at);
        put(2, &entry.status);
        put(3, &entry.flow_id);
        put(4, entry.file ? &*entry.file : nullptr);
    }
    return ManifestJson(std::move(values), std::move(fields));
}

} // namespace velk
