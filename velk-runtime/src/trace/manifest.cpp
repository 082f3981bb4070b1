// Reading and updating the run manifest of a runs directory.

#include "velk/runtime/manifest.hpp"

#include "trace/file_io.hpp"
#include "trace/manifest_layout.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/base/os/atomic_file.hpp"
#include "velk/base/os/display_text.hpp"
#include "velk/base/text/text.hpp"
#include "velk/runtime/run_locks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace velk {
namespace {

using detail::ManifestFieldSpans;

// The text of the manifest of `runs_dir`; none when the file does not exist.
// Any other failure to read it is an error, a link that leads out of the
// runs directory included.
std::expected<std::optional<std::string>, std::string>
load_manifest_text(const std::filesystem::path& runs_dir) {
    auto text = trace_detail::read_runs_file(runs_dir, manifest_file_name);
    if (!text) {
        if (text.error().error == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        return std::unexpected(fmt::format("manifest.json lesen: {}", text.error().text));
    }
    return std::move(*text);
}

// The message for a text that does not read as a manifest. A text that reads
// as one is UTF-8 throughout (the reader checks every byte inside strings and
// refuses any other byte above 0x7F), so the whole text is checked only to
// name a failure.
std::string parse_failure(std::string_view text, const json::JsonError& error) {
    if (!is_valid_utf8(text)) {
        return fmt::format("manifest.json lesen: {}", trace_detail::invalid_utf8_text);
    }
    return fmt::format("manifest.json parse: {}", error.text());
}

// The entries of a text that is not in the writer's layout.
std::expected<std::vector<ManifestEntry>, std::string> parsed_entries(std::string_view text) {
    auto entries = parse_manifest(text);
    if (!entries) {
        return std::unexpected(parse_failure(text, entries.error()));
    }
    return std::move(*entries);
}

// The entries of a manifest text: in the writer's layout its values are
// taken straight from their literals.
std::expected<std::vector<ManifestEntry>, std::string> entries_of(std::string_view text) {
    if (auto fields = trace_detail::find_manifest_layout(text)) {
        std::vector<ManifestEntry> entries;
        entries.reserve(fields->size());
        for (const ManifestFieldSpans& f : *fields) {
            const auto value = [&](std::size_t k) {
                return trace_detail::value_of_written_literal(
                    text.substr(f.begin[k], f.end[k] - f.begin[k]));
            };
            ManifestEntry& entry = entries.emplace_back(value(0), value(1), value(2), value(3));
            if (text[f.begin[4]] == '"') {
                entry.file = value(4);
            }
        }
        return entries;
    }
    return parsed_entries(text);
}

// The pieces one after the other in a string of just their size: a text of
// many megabytes grown in place would take twice the room, freshly mapped.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) {
        size += piece.size();
    }
    std::string out;
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        for (std::string_view piece : pieces) {
            std::memcpy(data, piece.data(), piece.size());
            data += piece.size();
        }
        return size;
    });
    return out;
}

// `text` with `entry` put in, when the text is laid out as the writer lays
// it out: the other entries' bytes are kept as they stand, which is what
// writing all entries again would give.
std::string with_entry(std::string text, const std::vector<ManifestFieldSpans>& fields,
                       const ManifestEntry& entry) {
    if (fields.empty()) {
        return manifest_to_json(std::span(&entry, 1));
    }
    // Ids read from a manifest are UTF-8; the writer would put U+FFFD in
    // place of the other bytes of this one and make it look like another.
    auto known = fields.end();
    if (is_valid_utf8(entry.run_id)) {
        std::string id;
        json::append_json_string(id, entry.run_id);
        known = std::ranges::find_if(fields, [&](const ManifestFieldSpans& f) {
            return std::string_view(text).substr(f.begin[0], f.end[0] - f.begin[0]) == id;
        });
    }
    std::string entry_text;
    trace_detail::append_manifest_entry(entry_text, entry);
    if (known == fields.end()) {
        const std::size_t end = text.size() - trace_detail::manifest_close.size();
        return joined({std::string_view(text).substr(0, end), trace_detail::manifest_between,
                       entry_text, trace_detail::manifest_close});
    }
    const std::size_t begin = trace_detail::entry_begin(*known);
    const std::size_t end = trace_detail::entry_end(*known);
    if (entry_text.size() <= end - begin) {
        text.replace(begin, end - begin, entry_text);
        return text;
    }
    return joined(
        {std::string_view(text).substr(0, begin), entry_text, std::string_view(text).substr(end)});
}

} // namespace

std::expected<void, std::string> update_manifest(const std::filesystem::path& runs_dir,
                                                 ManifestEntry entry) {
    // Creates the directory; held from the read to the end of the write.
    auto lock = lock_runs_dir(runs_dir);
    if (!lock) {
        return std::unexpected(std::move(lock.error()));
    }
    const std::filesystem::path path = runs_dir / manifest_file_name;
    auto text = load_manifest_text(runs_dir);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    std::string updated;
    if (!*text) {
        updated = manifest_to_json(std::span(&entry, 1));
    } else if (auto fields = trace_detail::find_manifest_layout(**text)) {
        updated = with_entry(std::move(**text), *fields, entry);
    } else {
        auto entries = parsed_entries(**text);
        if (!entries) {
            return std::unexpected(std::move(entries.error()));
        }
        const auto known = std::ranges::find(*entries, entry.run_id, &ManifestEntry::run_id);
        if (known != entries->end()) {
            *known = std::move(entry);
        } else {
            entries->push_back(std::move(entry));
        }
        updated = manifest_to_json(*entries);
    }
    if (auto written = atomic_replace(path, updated); !written) {
        return std::unexpected(
            fmt::format("manifest.json schreiben: {}", detail::os_error_text(written.error())));
    }
    return {};
}

std::expected<std::vector<ManifestEntry>, std::string>
read_manifest(const std::filesystem::path& runs_dir) {
    auto text = load_manifest_text(runs_dir);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (!*text) {
        return std::vector<ManifestEntry>{};
    }
    return entries_of(**text);
}

std::expected<ManifestJson, std::string> read_manifest_json(const std::filesystem::path& runs_dir) {
    auto text = load_manifest_text(runs_dir);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (!*text) {
        return ManifestJson{};
    }
    if (auto fields = trace_detail::find_manifest_layout(**text)) {
        return ManifestJson(std::move(**text), std::move(*fields));
    }
    auto entries = parse_manifest_json(**text);
    if (!entries) {
        return std::unexpected(parse_failure(**text, entries.error()));
    }
    return std::move(*entries);
}

} // namespace velk
